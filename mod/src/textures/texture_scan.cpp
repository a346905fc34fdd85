/*
 * Builds the sorted list of image file names from the texture folders. For each folder,
 * scan_texture_folders turns the game folder into a wildcard path and read_folder walks the
 * directory search, copying every entry as UTF-8. Directories and other extensions are dropped
 * only afterwards, so they count towards the per-folder cap as well. The names gather in a local
 * vector that replaces the caller's list at the very end.
 */
#include "mod/src/textures/texture_scan.h"

#include <algorithm>
#include <cstdint>

#include "framework-rt/src/host/utf.h"
#include "mod/src/textures/paths.h"

namespace neckties {
namespace {

korvex::String utf8_of(std::u16string_view name) {
  korvex::String out;
  korvex::append_utf8(out, name);
  return out;
}

// Lowercases the tail of `name` but not `suffix`, so the suffix must be passed in lowercase. Bytes
// outside A to Z are compared as they are.
bool ends_with_lower(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  const std::string_view tail = name.substr(name.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

struct Entry {
  korvex::String name;
  bool directory = false;
};

// FindFirstFileW signals failure with a handle whose bits are all set, not with null.
constexpr std::uintptr_t kInvalidHandle = ~std::uintptr_t{0};

// Reads one folder's entries (at most kMaxFolderEntries besides "." and ".."), in the order the
// search returns them.
void read_folder(const korvex::U16String& pattern, const FolderSearch& search, korvex::Vec<Entry>& entries) {
  korvex::FindDataW data{};
  void* find = search.find_first(pattern.c_str(), &data);
  // No search was opened on this path, so there is no handle to close.
  if (find == nullptr || reinterpret_cast<std::uintptr_t>(find) == kInvalidHandle) return;
  for (;;) {
    // The name field holds 260 units; the bound ends the count even when no terminator is found.
    std::size_t len = 0;
    while (len < 260 && data.file_name[len] != 0) ++len;
    const std::u16string_view name(data.file_name, len);
    if (name != u"." && name != u"..") {
      entries.push_back(Entry{utf8_of(name), (data.attributes & korvex::kFileAttributeDirectory) != 0});
      // Leaves the loop rather than the function, so that the search handle is still closed below.
      if (entries.size() >= kMaxFolderEntries) break;
    }
    // Cleared so that nothing of the previous entry can show through in the next one.
    data = korvex::FindDataW{};
    if (search.find_next(find, &data) == 0) break;
  }
  search.find_close(find);
}

}  // namespace

bool has_texture_extension(std::string_view name) {
  if (name.size() <= 3) return false;
  return ends_with_lower(name, ".png") || ends_with_lower(name, ".jpg") || ends_with_lower(name, ".bmp") ||
         ends_with_lower(name, ".tga") || (name.size() >= 5 && ends_with_lower(name, ".jpeg"));
}

FolderSearch folder_search_from_imports() {
  FolderSearch s;
  s.find_first = korvex::import_as<korvex::FindFirstFileWFn>(korvex::ImportSlot::FindFirstFileW);
  s.find_next = korvex::import_as<korvex::FindNextFileWFn>(korvex::ImportSlot::FindNextFileW);
  s.find_close = korvex::import_as<korvex::FindCloseFn>(korvex::ImportSlot::FindClose);
  return s;
}

std::size_t scan_texture_folders(std::string_view game_folder, const FolderSearch& search,
                                 korvex::Vec<korvex::String>& list) {
  korvex::Vec<korvex::String> found;
  // All three are required up front: without find_close an opened search could not be released.
  const bool usable = search.find_first != nullptr && search.find_next != nullptr && search.find_close != nullptr;
  if (!game_folder.empty() && usable) {
    for (std::string_view folder : kTextureFolders) {
      korvex::String path(game_folder.data(), game_folder.size());
      path.append(folder.data(), folder.size());
      // The path cannot be empty here, so back() is valid. "C:\Game" plus "\mods\ties" becomes
      // "C:\Game\mods\ties\*".
      if (path.back() != '/' && path.back() != '\\') path.push_back('\\');
      path.push_back('*');
      korvex::Vec<Entry> entries;
      read_folder(korvex::utf16(path), search, entries);
      for (Entry& e : entries) {
        if (e.directory || !has_texture_extension(e.name)) continue;
        found.push_back(std::move(e.name));
      }
    }
  }
  // Names that compare equal are equal byte for byte, so an unstable sort gives the stable
  // order, and sorting before dropping repeats gives the same list as dropping each repeat of
  // a name seen before and sorting afterwards.
  std::sort(found.begin(), found.end(),
            [](const korvex::String& a, const korvex::String& b) { return std::string_view(a) < std::string_view(b); });
  // unique drops only neighbouring repeats, so it depends on the sort above. "A.png" and "a.png"
  // differ in bytes and both stay.
  found.erase(std::unique(found.begin(), found.end()), found.end());
  // Done even when no folder could be read, so names from an earlier scan do not linger.
  list = std::move(found);
  return list.size();
}

std::size_t scan_texture_folders(std::string_view game_folder, korvex::Vec<korvex::String>& list) {
  return scan_texture_folders(game_folder, folder_search_from_imports(), list);
}

}  // namespace neckties
