# ov_asmjit: the machine-code emitter of the DSP language, built from Debian's
# source package of the snapshot that libasmjit-dev packages (.ci/install
# unpacks it). The packaged libasmjit.a is not position-independent, and the
# plug-in is a shared object, so every build compiles this one, -fPIC, with
# the flags of the package (static, every backend). It is no source of ours:
# neither instrumented nor covered, so both checked builds share its objects
# through the compiler cache.
set(OV_ASMJIT_SOURCE_DIR /usr/local/src/ov-asmjit CACHE PATH
  "Debian's asmjit source package, unpacked by .ci/install")
set(OV_ASMJIT_VERSION "0.0~git20221210.5b5b0b3-1")

if(NOT EXISTS ${OV_ASMJIT_SOURCE_DIR}/src/asmjit/asmjit.h)
  message(FATAL_ERROR "asmjit ${OV_ASMJIT_VERSION} source is missing in ${OV_ASMJIT_SOURCE_DIR}: run .ci/install")
endif()
file(READ ${OV_ASMJIT_SOURCE_DIR}/.ov-version ov_asmjit_found_version)
string(STRIP "${ov_asmjit_found_version}" ov_asmjit_found_version)
if(NOT ov_asmjit_found_version STREQUAL OV_ASMJIT_VERSION)
  message(FATAL_ERROR "${OV_ASMJIT_SOURCE_DIR} holds asmjit ${ov_asmjit_found_version}, not ${OV_ASMJIT_VERSION}: run .ci/install")
endif()

file(GLOB_RECURSE ov_asmjit_sources CONFIGURE_DEPENDS ${OV_ASMJIT_SOURCE_DIR}/src/asmjit/*.cpp)
add_library(ov_asmjit STATIC ${ov_asmjit_sources})
set_target_properties(ov_asmjit PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  UNITY_BUILD OFF
  OV_UNINSTRUMENTED ON
  OV_NO_COVERAGE ON)
target_compile_definitions(ov_asmjit PUBLIC ASMJIT_STATIC)
# The package's own options (its CMakeLists); its warnings are its own.
target_compile_options(ov_asmjit PRIVATE -O2 -fno-math-errno -fno-threadsafe-statics -fno-semantic-interposition -w)
target_include_directories(ov_asmjit SYSTEM PUBLIC ${OV_ASMJIT_SOURCE_DIR}/src)
target_link_libraries(ov_asmjit PUBLIC pthread rt)
