# Every third-party library the project links. Found once, here.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui)
find_package(SQLite3 REQUIRED)
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(CURL REQUIRED)
find_package(libzip REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract lept)

if(GLIMMERPAD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(GLIMMERPAD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# The application side.
find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets Concurrent DBus)
find_package(Qt6Keychain REQUIRED)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET
  xcb xcb-keysyms xcb-image xcb-shm xcb-randr xcb-ewmh xcb-icccm xcb-xtest xcb-xfixes xcb-res xcb-util xcb-damage xcb-composite xcb-shape)

# The fake tracker of the tests serves TLS.
find_package(OpenSSL 3 REQUIRED COMPONENTS SSL)

# Widget tests drive overlays and panels with QTest events; the instance
# tests speak to the running application's socket as a stranger would.
if(GLIMMERPAD_TESTS)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Test Network)
endif()
