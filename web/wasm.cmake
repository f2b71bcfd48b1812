# The show compiled to WebAssembly with emscripten (configured by `make web`):
#   vyr.js + vyr.wasm        the page's program (index.html starts it)
#   vyr-node.js + .wasm      the command-line program for node (offline modes:
#                            -hashes, -bench), reading files from the disk
# libxmp comes from Debian's source package, built for wasm by
# web/build-libxmp.sh into VYR_XMP_DIR.
set(VYR_XMP_DIR "${CMAKE_BINARY_DIR}/libxmp" CACHE PATH "libxmp built for wasm (include/, lib/libxmp.a)")
if(NOT EXISTS ${VYR_XMP_DIR}/lib/libxmp.a)
  message(FATAL_ERROR "no wasm libxmp in ${VYR_XMP_DIR}; run web/build-libxmp.sh (make web does)")
endif()
add_library(xmp_wasm STATIC IMPORTED)
set_target_properties(xmp_wasm PROPERTIES
  IMPORTED_LOCATION ${VYR_XMP_DIR}/lib/libxmp.a
  INTERFACE_INCLUDE_DIRECTORIES ${VYR_XMP_DIR}/include)

# The vector layer's 16-byte kernels become wasm SIMD128 instructions.
add_compile_options(-msimd128)
# -O3 rather than the desktop's -O2: at -O2 the warp's vector loop works out
# its sixteen corner addresses in vectors and takes them out lane by lane,
# and the engine's code for that runs the warp scenes almost twice as long.
# The same frames either way (no fast-math, no fused multiply-add).
set(CMAKE_CXX_FLAGS_RELEASE "-O3")

set(web_src ${CMAKE_SOURCE_DIR}/src)
file(GLOB web_core_srcs CONFIGURE_DEPENDS
  ${web_src}/archive/*.cpp ${web_src}/image/*.cpp ${web_src}/fx/*.cpp ${web_src}/world/*.cpp
  ${web_src}/render/*.cpp ${web_src}/scenes/*.cpp ${web_src}/timeline/*.cpp ${web_src}/host/*.cpp
  ${web_src}/app/*.cpp ${web_src}/core/*.cpp)
# The desktop's SDL display and the program bodies stay out of the library.
list(FILTER web_core_srcs EXCLUDE REGEX "/host/display\\.cpp$|_main\\.cpp$|/app/vyrdata_")
add_library(vyr_web_core STATIC ${web_core_srcs})
target_include_directories(vyr_web_core PUBLIC ${web_src})
target_link_libraries(vyr_web_core PUBLIC xmp_wasm)

# The scenes were written for a thread with up to 32 MiB of stack.
set(web_link_common -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=134217728 -sTOTAL_STACK=33554432)

add_executable(vyr_page ${web_src}/app/web_main.cpp)
target_link_libraries(vyr_page PRIVATE vyr_web_core)
set_target_properties(vyr_page PROPERTIES OUTPUT_NAME vyr SUFFIX .js)
target_link_options(vyr_page PRIVATE ${web_link_common}
  -sENVIRONMENT=web -sINVOKE_RUN=0 -sEXIT_RUNTIME=0
  "-sEXPORTED_RUNTIME_METHODS=['callMain','FS','HEAP16','ENV']")

add_executable(vyr_node ${web_src}/app/vyr_main.cpp)
target_compile_definitions(vyr_node PRIVATE VYR_VERSION="${PROJECT_VERSION}")
target_link_libraries(vyr_node PRIVATE vyr_web_core)
set_target_properties(vyr_node PROPERTIES OUTPUT_NAME vyr-node SUFFIX .js)
# Node 18+ has a fetch that cannot read file paths: compile the module
# synchronously instead of fetching it.
target_link_options(vyr_node PRIVATE ${web_link_common}
  -sENVIRONMENT=node -sNODERAWFS=1 -sEXIT_RUNTIME=1 -sWASM_ASYNC_COMPILATION=0)

# The page beside the program.
foreach(f index.html vyr-page.js)
  configure_file(${CMAKE_SOURCE_DIR}/web/${f} ${CMAKE_BINARY_DIR}/${f} COPYONLY)
endforeach()
