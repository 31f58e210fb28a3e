// `terrain::expected` and `terrain::unexpected`: the standard ones where the library has them.
// clang 14 (our fuzzing compiler) cannot use libstdc++ 12's <expected> (it needs a concepts feature
// clang 14 lacks, so the header declares nothing), and the browser build's libc++ 13 has no
// <expected> at all; for those alone the small subset we use is supplied here, with the same names
// and meaning.
#pragma once

#if __has_include(<expected>)
#include <expected>
#endif

#if defined(__cpp_lib_expected)

namespace terrain {
using std::expected;
using std::unexpected;
}  // namespace terrain

#else

#include <type_traits>
#include <utility>
#include <variant>

#include "core/invariant.h"

namespace terrain {

// Marks a value as a failure, so that expected can tell an error from a value even where both have
// the same type.
template <class E>
class unexpected {
 public:
  constexpr explicit unexpected(E e) : value_(std::move(e)) {}
  constexpr E& error() & { return value_; }
  constexpr const E& error() const& { return value_; }
  constexpr E&& error() && { return std::move(value_); }

 private:
  E value_;
};

// Lets callers write unexpected(makeError(...)) without naming E.
template <class E>
unexpected(E) -> unexpected<E>;

// The variant's index, 0 for a value and 1 for an error, tells the state. Access goes by index,
// not type, so T and E may be the same.
template <class T, class E>
class expected {
 public:
  constexpr expected() : state_(std::in_place_index<0>) {}
  // Takes whatever T can be built from, except expected itself, which must reach the copy and move
  // constructors, and unexpected<E>, which must become an error.
  template <class U = T,
            class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                     !std::is_same_v<std::remove_cvref_t<U>, expected> &&
                                     !std::is_same_v<std::remove_cvref_t<U>, unexpected<E> > > >
  constexpr expected(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  // G may differ from E if E can be built from it.
  template <class G>
  constexpr expected(unexpected<G> failure)
      : state_(std::in_place_index<1>, std::move(failure).error()) {}

  constexpr bool has_value() const { return state_.index() == 0; }
  constexpr explicit operator bool() const { return has_value(); }
  // Skips check(), but std::get still throws std::bad_variant_access when an error is held.
  constexpr T& operator*() & { return std::get<0>(state_); }
  constexpr const T& operator*() const& { return std::get<0>(state_); }
  constexpr T&& operator*() && { return std::get<0>(std::move(state_)); }
  constexpr T* operator->() { return &std::get<0>(state_); }
  constexpr const T* operator->() const { return &std::get<0>(state_); }
  // The comma runs check() before the access.
  constexpr T& value() & { return check(), std::get<0>(state_); }
  constexpr const T& value() const& { return check(), std::get<0>(state_); }
  constexpr E& error() & { return std::get<1>(state_); }
  constexpr const E& error() const& { return std::get<1>(state_); }
  constexpr E&& error() && { return std::get<1>(std::move(state_)); }

 private:
  void check() const { requireInvariant(has_value(), "value() of an expected holding an error"); }
  std::variant<T, E> state_;
};

// A variant cannot hold void, so a flag marks failure beside an error that exists even on success;
// E must therefore be default-constructible.
template <class E>
class expected<void, E> {
 public:
  constexpr expected() = default;
  template <class G>
  constexpr expected(unexpected<G> failure) : error_(std::move(failure).error()), failed_(true) {}

  constexpr bool has_value() const { return !failed_; }
  constexpr explicit operator bool() const { return has_value(); }
  // Does nothing, even after a failure; value() is the one that checks.
  constexpr void operator*() const {}
  constexpr void value() const {
    requireInvariant(!failed_, "value() of an expected holding an error");
  }
  // On success this gives the default-made E, where the general template throws.
  constexpr E& error() & { return error_; }
  constexpr const E& error() const& { return error_; }
  constexpr E&& error() && { return std::move(error_); }

 private:
  E error_{};
  bool failed_ = false;
};

}  // namespace terrain

#endif
