# The sysop's README as it is installed, for the install's prefix: the
# package's /usr keeps the passages between <!-- package --> and
# <!-- /package -->; any other prefix has, in their place, the text of each
# <!-- other prefix: ... --> comment, and that prefix's paths in place of the
# package's. Run by the install script after packaging/installed-paths.cmake,
# with LIST_README (the README without its developers' and source tree's
# passages), LIST_WORK_DIR and the configured LIST_BINDIR, LIST_LIBEXECDIR,
# LIST_SYSCONFDIR, LIST_DOCDIR and LIST_DATAROOTDIR.

# The install script runs without the project's policies; these functions keep them.
cmake_policy(VERSION 3.25)

# `text` without each passage from `open` to the end of the line that holds
# `close`; with `keep`, only the two marker lines go and the passage stays.
function(list_readme_cut out text open close keep)
  set(done "")
  while(TRUE)
    string(FIND "${text}" "${open}" at)
    if(at LESS 0)
      break()
    endif()
    string(SUBSTRING "${text}" 0 ${at} before)
    string(LENGTH "${open}" length)
    math(EXPR inside_at "${at} + ${length}")
    string(SUBSTRING "${text}" ${inside_at} -1 text)
    string(FIND "${text}" "${close}" end)
    if(end LESS 0)
      message(FATAL_ERROR "README.md: '${open}' is not closed by '${close}'")
    endif()
    string(SUBSTRING "${text}" 0 ${end} inside)
    string(LENGTH "${close}" length)
    math(EXPR end "${end} + ${length}")
    string(SUBSTRING "${text}" ${end} -1 text)
    string(FIND "${text}" "\n" line_end)  # the rest of the closing line goes too
    math(EXPR line_end "${line_end} + 1")
    string(SUBSTRING "${text}" ${line_end} -1 text)
    if(keep)
      string(STRIP "${inside}" inside)
      set(before "${before}${inside}\n")
    endif()
    string(APPEND done "${before}")
  endwhile()
  set(${out} "${done}${text}" PARENT_SCOPE)
endfunction()

function(list_install_readme)
  file(READ "${LIST_README}" text)
  list_full_dir(bin "${CMAKE_INSTALL_PREFIX}" BINDIR "${LIST_BINDIR}")
  list_full_dir(libexec "${CMAKE_INSTALL_PREFIX}" LIBEXECDIR "${LIST_LIBEXECDIR}/quendel-list")
  list_full_dir(sysconf "${CMAKE_INSTALL_PREFIX}" SYSCONFDIR "${LIST_SYSCONFDIR}")
  list_full_dir(doc "${CMAKE_INSTALL_PREFIX}" DOCDIR "${LIST_DOCDIR}")
  list_full_dir(dataroot "${CMAKE_INSTALL_PREFIX}" DATAROOTDIR "${LIST_DATAROOTDIR}")
  if(CMAKE_INSTALL_PREFIX MATCHES "^/usr/?$")
    list_readme_cut(text "${text}" "<!-- package -->\n" "<!-- /package -->" TRUE)
    list_readme_cut(text "${text}" "<!-- other prefix:" "-->" FALSE)
  else()
    list_readme_cut(text "${text}" "<!-- package -->\n" "<!-- /package -->" FALSE)
    list_readme_cut(text "${text}" "<!-- other prefix:" "-->" TRUE)
    string(REPLACE "/usr/libexec/quendel-list" "${libexec}" text "${text}")
    string(REPLACE "/etc/default/quendel-list" "${sysconf}/default/quendel-list" text "${text}")
    string(REPLACE "/usr/share/doc/quendel-list" "${doc}" text "${text}")
    string(REPLACE "`/usr/share/doc`" "`${dataroot}/doc`" text "${text}")
    string(REPLACE "`/usr/bin`" "`${bin}`" text "${text}")
  endif()
  string(REGEX REPLACE "\n\n\n+" "\n\n" text "${text}")
  string(MD5 id "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
  file(WRITE "${LIST_WORK_DIR}/${id}/README.md" "${text}")
  file(INSTALL "${LIST_WORK_DIR}/${id}/README.md" DESTINATION "${doc}"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)  # for install_manifest.txt
endfunction()
