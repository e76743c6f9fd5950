# What `cmake --install build --prefix PREFIX` installs (DESTDIR is honoured; nothing goes
# outside PREFIX):
#   PREFIX/bin/                postrix, nmsetup.exe, postrix-msg (when it is built)
#   PREFIX/lib/postrix/        what `postrix init` copies into a program folder: the conversion
#                              tools under their DOS names, the e-mail client's connection
#                              scripts (_local.bat, _modem.bat) and notes
#   PREFIX/share/man/man1/     postrix.1, nmsetup.1, nmsetup.exe.1 (a link to it), postrix-msg.1
#   PREFIX/lib/systemd/user/   postrix@.service, postrix@.timer
#   PREFIX/share/doc/postrix/  README.md
set(install_dir ${CMAKE_CURRENT_LIST_DIR})

install(TARGETS postrix RUNTIME DESTINATION bin)
install(PROGRAMS $<TARGET_FILE:nmsetup> DESTINATION bin RENAME nmsetup.exe)
set(man_pages postrix nmsetup)
if(TARGET postrix-msg)
  install(TARGETS postrix-msg RUNTIME DESTINATION bin)
  list(APPEND man_pages postrix-msg)
endif()

foreach(pair dos_koi:dos_koi.com koi_dos:koi_dos.com win_dos:win_dos.com ravno:ravno.com
             mime64:mime64.exe uue:uue.exe)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 tool)
  list(GET pair 1 name)
  install(PROGRAMS $<TARGET_FILE:${tool}> DESTINATION lib/postrix RENAME ${name})
endforeach()
install(PROGRAMS ${CMAKE_SOURCE_DIR}/mailclient/connection.sh DESTINATION lib/postrix
        RENAME _local.bat)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/mailclient/modem.sh DESTINATION lib/postrix
        RENAME _modem.bat)
install(FILES ${CMAKE_SOURCE_DIR}/setup/client/chatscr.cfg ${CMAKE_SOURCE_DIR}/setup/client/pppdrc.cfg
              ${CMAKE_SOURCE_DIR}/setup/client/wattmp.cfg
        DESTINATION lib/postrix PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/postrix)

# The man pages and units name installed paths: @PREFIX@ becomes the prefix given at install
# time (cmake --install --prefix), which the build cannot know.
# Each install configures into a folder of its own, so two at once (into two DESTDIRs) do not
# meet.
install(CODE "
  string(MD5 postrix_key \"\$ENV{DESTDIR}|\${CMAKE_INSTALL_PREFIX}\")
  set(postrix_configured \"${CMAKE_BINARY_DIR}/configured/\${postrix_key}\")
  file(REMOVE_RECURSE \"\${postrix_configured}\")
  file(MAKE_DIRECTORY \"\${postrix_configured}\")")
set(configured "")
foreach(page ${man_pages})
  list(APPEND configured ${CMAKE_SOURCE_DIR}/man/${page}.1:share/man/man1)
endforeach()
list(APPEND configured ${install_dir}/postrix@.service:lib/systemd/user
                       ${install_dir}/postrix@.timer:lib/systemd/user)
foreach(pair ${configured})
  string(REGEX REPLACE ":[^:]*$" "" source ${pair})
  string(REGEX REPLACE "^.*:" "" destination ${pair})
  get_filename_component(name ${source} NAME)
  install(CODE "
    set(PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${source}\" \"\${postrix_configured}/${name}\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${destination}\" TYPE FILE
         FILES \"\${postrix_configured}/${name}\")")
endforeach()
# The setup program is run as nmsetup.exe: its page under that name too.
install(CODE "
  file(CREATE_LINK nmsetup.1 \"\${postrix_configured}/nmsetup.exe.1\" SYMBOLIC)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/man/man1\" TYPE FILE
       FILES \"\${postrix_configured}/nmsetup.exe.1\")")
