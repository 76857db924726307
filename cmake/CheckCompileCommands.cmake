# cmake -DCOMMANDS=<build>/compile_commands.json -DSOURCE_DIR=<checkout> -DBUILD_DIR=<build folder>
#       -P CheckCompileCommands.cmake
#
# Fails when a compile command names the checkout or the build folder in a -D value. The compiler
# cache rewrites an absolute path below its base folder (CCACHE_BASEDIR, the checkout) only where it
# stands as a path of its own (a source file, -I, -include, ...), never inside a macro's value: one
# such command makes its object a cache miss in every other clone and build folder. The tests'
# folders and programs are looked up when they run instead (qv_test_definitions in
# tests/CMakeLists.txt).
cmake_minimum_required(VERSION 3.18)

foreach(variable COMMANDS SOURCE_DIR BUILD_DIR)
  if(NOT DEFINED ${variable} OR "${${variable}}" STREQUAL "")
    message(FATAL_ERROR "CheckCompileCommands.cmake needs -D${variable}=...")
  endif()
endforeach()
if(NOT EXISTS "${COMMANDS}")
  message(FATAL_ERROR "${COMMANDS} does not exist (CMAKE_EXPORT_COMPILE_COMMANDS writes it)")
endif()

# The folders as given and as their real paths, should they differ.
set(folders "")
foreach(folder "${SOURCE_DIR}" "${BUILD_DIR}")
  get_filename_component(real "${folder}" REALPATH)
  list(APPEND folders "${folder}" "${real}")
endforeach()
list(REMOVE_DUPLICATES folders)

file(READ "${COMMANDS}" json)
string(JSON count LENGTH "${json}")
if(count EQUAL 0)
  message(FATAL_ERROR "${COMMANDS} holds no compile command")
endif()
math(EXPR last "${count} - 1")
set(faults "")
foreach(index RANGE ${last})
  string(JSON command GET "${json}" ${index} command)
  string(JSON file GET "${json}" ${index} file)
  separate_arguments(arguments UNIX_COMMAND "${command}")
  set(expect_value FALSE)
  foreach(argument IN LISTS arguments)
    set(value "")
    if(expect_value)
      set(value "${argument}")
      set(expect_value FALSE)
    elseif(argument STREQUAL "-D")
      set(expect_value TRUE)
    elseif(argument MATCHES "^-D(.+)")
      set(value "${CMAKE_MATCH_1}")
    endif()
    foreach(folder IN LISTS folders)
      string(FIND "${value}" "${folder}" at)
      if(NOT value STREQUAL "" AND at GREATER -1)
        list(APPEND faults "${file}: -D${value}")
        break()
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(LENGTH faults fault_count)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "${fault_count} -D values name ${SOURCE_DIR} or ${BUILD_DIR}, which the compiler cache cannot "
                      "rewrite (look such a path up at run time, see qv_test_definitions):\n  ${text}")
endif()
message(STATUS "${count} compile commands, none with the source or build folder in a -D value")
