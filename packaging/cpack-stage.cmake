# Run by cpack on its staging tree, after the install and before it packs. The tree holds one
# folder per component, each the root of one package.
set(stage ${CPACK_TEMPORARY_INSTALL_DIRECTORY})

# The folders cpack makes itself (usr, usr/share, ...) take the packer's umask; every folder is
# rwxr-xr-x in the package and every file rw-r--r-- or, when executable, rwxr-xr-x, whoever packs.
execute_process(COMMAND chmod -R u=rwX,go=rX ${stage} COMMAND_ERROR_IS_FATAL ANY)

# Takes out of the program what cpack's strip leaves and Debian's packages do without: the
# compilers' version notes (.comment, .note), which nothing reads at run time.
execute_process(
  COMMAND ${CPACK_TERRAIN_STRIP} --remove-section=.comment --remove-section=.note
          ${stage}/program${CPACK_PACKAGING_INSTALL_PREFIX}/bin/terrain-gen
  COMMAND_ERROR_IS_FATAL ANY)
