qv_add_tests(bootrun LIBS bootruncore)

# For bench/run: an empty program that loads the launcher's shared libraries (the linker is told to
# keep them although nothing calls them).
add_executable(launch_floor "${CMAKE_SOURCE_DIR}/bench/launch_floor.cpp")
target_link_options(launch_floor PRIVATE "LINKER:--no-as-needed")
target_link_libraries(launch_floor PRIVATE PkgConfig::LOG4CPLUS PkgConfig::JSONCPP
                      $<TARGET_FILE:Boost::filesystem> $<TARGET_FILE:Boost::locale>)
set_target_properties(launch_floor PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
