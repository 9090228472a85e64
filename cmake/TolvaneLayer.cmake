# Every layer is one library target. Its headers are reachable only as
# "<prefix>/Header.h" through an include folder that holds nothing but a link
# to the layer itself, so a layer that includes a header of a layer it does
# not link fails to compile: dependencies can only point downwards.

add_library(tolvane_options INTERFACE)
target_compile_options(tolvane_options INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
target_compile_definitions(tolvane_options INTERFACE
  QT_NO_KEYWORDS QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_USE_QSTRINGBUILDER TOLVANE_VERSION="${PROJECT_VERSION}")
target_compile_features(tolvane_options INTERFACE cxx_std_20)
if(TOLVANE_SANITIZE)
  target_compile_options(tolvane_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(tolvane_options INTERFACE -fsanitize=address,undefined)
endif()
if(TOLVANE_FUZZ)
  # Every layer carries coverage for the fuzzers; only the fuzz programs link libFuzzer's main.
  target_compile_options(tolvane_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(tolvane_options INTERFACE -fsanitize=address,undefined)
endif()

# tolvane_layer(<target> <source dir relative to src> <include prefix> [LINKS targets...] [PRIVATE_LINKS targets...])
function(tolvane_layer target dir prefix)
  cmake_parse_arguments(ARG "" "" "LINKS;PRIVATE_LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp")
  file(GLOB headers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/${dir}/*.h")
  set(include_root "${PROJECT_BINARY_DIR}/include/${target}")
  if(NOT sources)
    # A layer that has no sources yet still takes its place in the chain.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${include_root}")
    target_link_libraries(${target} INTERFACE tolvane_options ${ARG_LINKS})
    file(MAKE_DIRECTORY "${include_root}")
    return()
  endif()
  add_library(${target} STATIC ${sources} ${headers})
  get_filename_component(link_parent "${include_root}/${prefix}" DIRECTORY)
  file(MAKE_DIRECTORY "${link_parent}")
  file(CREATE_LINK "${PROJECT_SOURCE_DIR}/src/${dir}" "${include_root}/${prefix}" SYMBOLIC)
  target_include_directories(${target} PUBLIC "${include_root}")
  target_link_libraries(${target} PUBLIC tolvane_options ${ARG_LINKS} PRIVATE ${ARG_PRIVATE_LINKS})
endfunction()
