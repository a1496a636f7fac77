# Run by cmake --install (and by cpack): fills in the manual pages for the
# prefix being installed to and installs them compressed.
# In: VYK_MAN_PAGES, VYK_MAN_WORK, VYK_VERSION, VYK_DATADIR, VYK_MANDIR.
foreach(dir DATADIR MANDIR)
  if(IS_ABSOLUTE "${VYK_${dir}}")
    set(full_${dir} "${VYK_${dir}}")
  else()
    set(full_${dir} "${CMAKE_INSTALL_PREFIX}/${VYK_${dir}}")
  endif()
endforeach()

# The names configure_file fills in.
set(VERSION "${VYK_VERSION}")
set(DATADIR "${full_DATADIR}")
foreach(src ${VYK_MAN_PAGES})
  get_filename_component(page "${src}" NAME)
  configure_file("${src}" "${VYK_MAN_WORK}/${page}" @ONLY)
  execute_process(COMMAND gzip -9 -n -c "${VYK_MAN_WORK}/${page}"
                  OUTPUT_FILE "${VYK_MAN_WORK}/${page}.gz" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip of ${page} failed: ${rc}")
  endif()
  file(INSTALL DESTINATION "${full_MANDIR}/man1" TYPE FILE FILES "${VYK_MAN_WORK}/${page}.gz")
endforeach()
