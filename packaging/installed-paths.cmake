# The installed files that name other installed files (the start script, its
# settings, the systemd units and the inetd line) are written as they are
# installed, for the prefix of that install: `cmake --install --prefix`, a
# DESTDIR and cpack's /usr each get files that name their own programs and
# settings, whatever prefix the build was configured with. The sources name
# the package's paths (/usr/libexec/quendel-list, /etc/default/quendel-list).

# The full path of a GNUInstallDirs directory `dir` (of kind SYSCONFDIR,
# LIBEXECDIR, ...) for `prefix`, as GNUInstallDirs makes it: below /usr and /
# the configuration is in /etc, below /opt/NAME in /etc/opt/NAME.
function(list_full_dir out prefix kind dir)
  string(REGEX REPLACE "(.)/+$" "\\1" prefix "${prefix}")
  if(IS_ABSOLUTE "${dir}")
    set(full "${dir}")
  elseif(kind MATCHES "^(SYSCONFDIR|LOCALSTATEDIR|RUNSTATEDIR)$" AND prefix MATCHES "^/(usr)?$")
    set(full "/${dir}")
  elseif(kind MATCHES "^(SYSCONFDIR|LOCALSTATEDIR|RUNSTATEDIR)$" AND prefix MATCHES "^/opt/")
    set(full "/${dir}${prefix}")
  elseif(prefix STREQUAL "/")
    if(NOT dir MATCHES "^usr/")
      set(dir "usr/${dir}")
    endif()
    set(full "/${dir}")
  else()
    set(full "${prefix}/${dir}")
  endif()
  set(${out} "${full}" PARENT_SCOPE)
endfunction()

# Installs the files for CMAKE_INSTALL_PREFIX, run by the install script:
# LIST_SOURCE_DIR, LIST_WORK_DIR (where the written files are kept) and the
# configured LIST_LIBEXECDIR, LIST_SYSCONFDIR, LIST_DOCDIR and LIST_DATAROOTDIR.
function(list_install_configured)
  list_full_dir(libexec "${CMAKE_INSTALL_PREFIX}" LIBEXECDIR "${LIST_LIBEXECDIR}/quendel-list")
  list_full_dir(sysconf "${CMAKE_INSTALL_PREFIX}" SYSCONFDIR "${LIST_SYSCONFDIR}")
  list_full_dir(doc "${CMAKE_INSTALL_PREFIX}" DOCDIR "${LIST_DOCDIR}")
  list_full_dir(dataroot "${CMAKE_INSTALL_PREFIX}" DATAROOTDIR "${LIST_DATAROOTDIR}")
  # One folder per install, so that two installs at once write apart.
  string(MD5 id "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
  set(work "${LIST_WORK_DIR}/${id}")
  set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  set(runnable ${readable} OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
  # source in the tree, folder it is installed to, its permissions
  foreach(entry "scripts/start-list|${libexec}|runnable" "packaging/default|${sysconf}/default|readable"
                "examples/quendel-list@.service|${doc}/examples|readable" "examples/inetd.conf|${doc}/examples|readable")
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 source)
    list(GET entry 1 folder)
    list(GET entry 2 mode)
    file(READ "${LIST_SOURCE_DIR}/${source}" text)
    if(NOT text MATCHES "/usr/libexec/quendel-list/")
      message(FATAL_ERROR "${source} names no file in /usr/libexec/quendel-list/ to give this install's path")
    endif()
    string(REPLACE "/usr/libexec/quendel-list/" "${libexec}/" text "${text}")
    string(REPLACE "/etc/default/quendel-list" "${sysconf}/default/quendel-list" text "${text}")
    get_filename_component(name "${source}" NAME)
    if(source STREQUAL "packaging/default")
      set(name quendel-list)
    endif()
    file(WRITE "${work}/${source}/${name}" "${text}")
    file(INSTALL "${work}/${source}/${name}" DESTINATION "${folder}" FILE_PERMISSIONS ${${mode}})
  endforeach()
  # lintian reads its overrides below /usr alone.
  if(CMAKE_INSTALL_PREFIX MATCHES "^/usr/?$")
    file(MAKE_DIRECTORY "${work}/overrides")
    file(COPY_FILE "${LIST_SOURCE_DIR}/packaging/lintian-overrides" "${work}/overrides/quendel-list")
    file(INSTALL "${work}/overrides/quendel-list" DESTINATION "${dataroot}/lintian/overrides"
         FILE_PERMISSIONS ${readable})
  endif()
  # file(INSTALL) notes each file in this scope: install_manifest.txt lists them too.
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()
