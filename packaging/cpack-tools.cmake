# Read by cpack before it packs. Without dpkg-shlibdeps CPack would quietly write a package with
# no Depends, and without file it cannot tell which files to hand to dpkg-shlibdeps.
foreach(tool dpkg-shlibdeps file)
  find_program(TERRAIN_TOOL_${tool} ${tool})
  if(NOT TERRAIN_TOOL_${tool})
    message(FATAL_ERROR "${tool} is missing; scripts/install-deps.sh dpkg-dev file installs it")
  endif()
endforeach()
