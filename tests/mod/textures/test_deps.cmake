# Oracles for the image readers: libpng (PNG), libjpeg-turbo (JPEG); stb_image is built in
# stb_full.cpp.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
target_link_libraries(${name} PRIVATE PNG::PNG JPEG::JPEG)
# zlib: the test fixtures' compressor and the reference inflate.
find_package(ZLIB REQUIRED)
target_link_libraries(${name} PRIVATE ZLIB::ZLIB)
