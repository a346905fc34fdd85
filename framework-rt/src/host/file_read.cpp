/*
 * Collects the file services from the link table, checking each cell for null before reading the
 * function it holds.
 */
#include "framework-rt/src/host/file_read.h"

namespace korvex {

FileReadFunctions file_read_functions(const LinkTable& link) {
  FileReadFunctions f;
  if (link.create_file != nullptr) f.create_file = *link.create_file;
  if (link.read_file != nullptr) f.read_file = *link.read_file;
  if (link.close_handle != nullptr) f.close_handle = *link.close_handle;
  return f;
}

}  // namespace korvex
