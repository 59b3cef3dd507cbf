# Fails when a source file below SOURCE_DIR names a ".." in an include. A
# quoted include is looked up beside the file that has it before the layer's
# folders, so "../list/config.h" would reach a header of a layer above.
file(GLOB_RECURSE sources "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
set(found "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*/)?\\.\\./")
  foreach(line IN LISTS lines)
    file(RELATIVE_PATH shown "${SOURCE_DIR}/.." "${source}")
    string(STRIP "${line}" line)
    string(APPEND found "\n  ${shown}: ${line}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "an include climbs out of its folder with \"..\"; name the header by its layer's "
                      "folder (\"files/record.h\"), and only a header of the same layer or one below:${found}")
endif()
