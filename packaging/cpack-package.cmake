# Run by cpack on each .deb it has written, before it copies it out. cpack gives the archive's
# three members (debian-binary, control.tar.gz, data.tar.gz) the modes of its temporary files,
# which follow the packer's umask; they are set to rw-r--r--, as dpkg-deb writes them, so that
# the same tree gives the same bytes whoever packs it. Each member has a 60-byte header of text
# (name 16, time 12, owner 6, group 6, mode 8, size 10, "`\n") and is padded to an even length.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  file(WRITE ${deb}.mode "100644  ")
  file(SIZE ${deb} size)
  file(READ ${deb} magic LIMIT 8)
  if(NOT magic STREQUAL "!<arch>\n")
    message(FATAL_ERROR "${deb} is not an ar archive")
  endif()
  set(offset 8)
  while(offset LESS size)
    file(READ ${deb} header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 member_size)
    string(STRIP "${member_size}" member_size)
    if(NOT member_size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${deb}: no ar member header at byte ${offset}")
    endif()
    math(EXPR mode_offset "${offset} + 40")
    execute_process(
      COMMAND dd of=${deb} bs=1 seek=${mode_offset} count=8 conv=notrunc status=none
      INPUT_FILE ${deb}.mode
      COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR offset "${offset} + 60 + ${member_size} + ${member_size} % 2")
  endwhile()
  file(REMOVE ${deb}.mode)
endforeach()
