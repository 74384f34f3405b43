# The web page: the core and the web backend compiled to WebAssembly with
# emscripten, one self-contained HTML file (the wasm, the script, the style
# in it). Built with emcmake in its own build directory (make web).
set(web_dir ${PROJECT_SOURCE_DIR}/src/platform/web)
add_executable(brisken-intro-web ${web_dir}/main.cpp ${web_dir}/web_backend.cpp)
set_target_properties(brisken-intro-web PROPERTIES OUTPUT_NAME brisken-intro SUFFIX .html)
target_link_libraries(brisken-intro-web PRIVATE brisken_picture)
# Asyncify instruments only the way from main to the page's sleep, so the
# frame step runs at full speed: main (RunIntro and PollKey are inlined into
# it), the keyboard test through the seam, and the backend.
set(asyncify_only "main" "BiosKeyWaiting()" "Backend::KeyWaiting()" "WebBackend::PresentAndPoll()")
list(JOIN asyncify_only "\",\"" asyncify_list)
target_link_options(brisken-intro-web PRIVATE
  "SHELL:--shell-file ${web_dir}/shell.html"
  "SHELL:--pre-js ${web_dir}/page.js"
  -sSINGLE_FILE=1 -sMINIFY_HTML=0 -sENVIRONMENT=web -sFILESYSTEM=0 -sMALLOC=emmalloc
  -sINITIAL_MEMORY=4194304 -sTOTAL_STACK=262144 -sALLOW_MEMORY_GROWTH=1
  -sASYNCIFY=1 "-sASYNCIFY_IMPORTS=[\"PageShowFrame\"]" "-sASYNCIFY_ONLY=[\"${asyncify_list}\"]"
  "-sEXPORTED_FUNCTIONS=[\"_main\",\"_BriskenFrameSteps\"]"
  -sEXIT_RUNTIME=0 -sTEXTDECODER=2)
set_property(TARGET brisken-intro-web APPEND PROPERTY LINK_DEPENDS ${web_dir}/shell.html ${web_dir}/page.js)
# Debian's emscripten finds its Node modules (acorn and the rest) only on
# NODE_PATH; the link sets it itself, whoever runs the build.
set_property(TARGET brisken-intro-web PROPERTY RULE_LAUNCH_LINK "env NODE_PATH=/usr/share/nodejs:$ENV{NODE_PATH}")
