# QV_FUZZ: the libFuzzer configuration. Built with clang, in a build folder of its own:
#   cmake -S . -B build/fuzz -G Ninja -DQV_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
# (scripts/fuzz does this). Everything is compiled with coverage for the fuzzer and with
# AddressSanitizer and UndefinedBehaviorSanitizer halting on the first report; the targets are
# described in fuzz/targets.cmake.
option(QV_FUZZ "Build the libFuzzer targets under fuzz/ (clang only)" OFF)
if(NOT QV_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "QV_FUZZ needs clang: -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
endif()
if(QV_SANITIZE)
  message(FATAL_ERROR "QV_FUZZ brings its own sanitizers: leave QV_SANITIZE empty")
endif()
# rapidjson's internal stack adds a zero offset to its still-empty (null) buffer on every parse and
# write; that is the dependency's code, not ours. The ignore list turns off exactly that check in
# exactly that header.
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                    -fno-omit-frame-pointer
                    -fsanitize-ignorelist=${CMAKE_CURRENT_LIST_DIR}/rapidjson-stack.ignorelist)
add_link_options(-fsanitize=address,undefined)
