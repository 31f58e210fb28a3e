/*
 * Checks the error queue on one thread, then the queue and the completion counter together across
 * sixteen.
 */
#include "driver/task_sync.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace terrain;

TEST(TaskSync, ErrorQueueKeepsArrivalOrderWithinItsCapacityAndRefusesOnceClosed) {
  ErrorQueue queue(2);
  putError(queue, {"A", Error{"first"}});
  putError(queue, {"B", Error{"second"}});
  putError(queue, {"C", Error{"third"}});  // past capacity: dropped
  const auto first = takeError(queue);
  EXPECT_EQ(first->map, "A");
  EXPECT_EQ(first->error.message, "first");
  EXPECT_EQ(takeError(queue)->error.message, "second");
  EXPECT_FALSE(takeError(queue).has_value());
  closeQueue(queue);
  putError(queue, {"D", Error{"late"}});  // closed: dropped, though there is room again
  EXPECT_FALSE(takeError(queue).has_value());
}

TEST(TaskSync, CompletionCounterWaitReturnsOnlyAfterEveryTaskHasReportedItsError) {
  constexpr int tasks = 16;
  CompletionCounter counter;
  ErrorQueue queue(tasks);
  // Declared after the counter and the queue, so the threads are joined before the objects they
  // use are destroyed.
  std::vector<std::jthread> threads;
  for (int i = 0; i < tasks; ++i) {
    // Raised before the thread starts; raised inside it, the wait below could find zero while
    // tasks had yet to begin.
    raiseCounter(counter);
    threads.emplace_back([i, &counter, &queue] {
      // The error goes in before the counter drops, so once the wait returns all eight errors,
      // from the even i, are queued.
      if (i % 2 == 0) putError(queue, {std::to_string(i), Error{"failed"}});
      lowerCounter(counter);
    });
  }
  waitForZero(counter);
  closeQueue(queue);
  int errors = 0;
  while (takeError(queue)) ++errors;
  EXPECT_EQ(errors, tasks / 2);
}
