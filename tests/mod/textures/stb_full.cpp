// A complete stb_image (every format, with stdio) as the reference reader for BMP and TGA in
// these tests. The runtime's JPEG-only copy is file-local and does not clash with it.
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image.h>
#pragma GCC diagnostic pop
