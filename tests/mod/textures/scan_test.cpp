// The texture folder scan against a stand-in for the platform's directory search.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "mod/src/textures/texture_scan.h"

namespace {

// The default lets a listing name a plain file with {u"a.png"} alone; a second member of true
// makes the entry a folder.
struct FakeEntry {
  std::u16string name;
  bool directory = false;
};

// Folders by search pattern (as UTF-8 with every UTF-16 unit below 0x80), and the handles open.
struct FakeDisk {
  // The key must match the search text character for character, because fake_first looks it up
  // unchanged.
  std::map<std::string, std::vector<FakeEntry>> folders;
  std::vector<std::string> patterns;
  int open = 0;
  int closed = 0;
  // Chooses how a search that finds nothing is reported: false gives the handle with all bits set,
  // true gives a null one. The scan has to take both as no folder.
  bool fail_first_with_zero = false;
  // One running search. It points at the vector inside folders, so that listing must stay
  // unchanged while the search is still being read.
  struct Search {
    const std::vector<FakeEntry>* entries;
    std::size_t next;
  };
  // Entries are not removed on close, so a handle keeps its meaning and no later search reuses it.
  std::vector<Search> searches;
};
// The search functions are plain function pointers with no context argument, so they reach the
// running test's disk through this pointer. SetUp must set it before any scan.
FakeDisk* disk = nullptr;

void fill(const FakeEntry& e, void* out) {
  auto* d = static_cast<korvex::FindDataW*>(out);
  *d = korvex::FindDataW{};
  d->attributes = e.directory ? korvex::kFileAttributeDirectory : 0x20;
  // A name of exactly 260 units fills the array and gets no terminator; a shorter one ends in the
  // zeros left by the reset above.
  for (std::size_t i = 0; i < e.name.size() && i < 260; ++i) d->file_name[i] = e.name[i];
}

void* fake_first(const char16_t* pattern, void* out) {
  std::string p;
  for (const char16_t* c = pattern; *c; ++c) p.push_back(static_cast<char>(*c));
  disk->patterns.push_back(p);
  auto it = disk->folders.find(p);
  // A listing with no entries counts as a missing folder, which also keeps the access to element 0
  // below in range.
  if (it == disk->folders.end() || it->second.empty())
    return disk->fail_first_with_zero ? nullptr : reinterpret_cast<void*>(~std::uintptr_t{0});
  // This call already delivers entry 0, so the search continues at index 1.
  disk->searches.push_back({&it->second, 1});
  fill(it->second[0], out);
  ++disk->open;
  // The handle is the search's index plus one: the first search gives 1, so a successful search
  // never looks like a null handle.
  return reinterpret_cast<void*>(disk->searches.size());
}
std::int32_t fake_next(void* find, void* out) {
  // Undoes the plus one from fake_first; at() throws for a handle that was not handed out.
  FakeDisk::Search& s = disk->searches.at(reinterpret_cast<std::uintptr_t>(find) - 1);
  if (s.next >= s.entries->size()) return 0;
  fill((*s.entries)[s.next++], out);
  return 1;
}
// Only counts, whatever the handle, so tests compare closed with open to see that searches were
// ended.
std::int32_t fake_close(void*) {
  ++disk->closed;
  return 1;
}

const neckties::FolderSearch kSearch{fake_first, fake_next, fake_close};
const std::string kFirst = "C:\\Game\\\\mods\\ties\\*";
const std::string kSecond = "C:\\Game\\\\mods\\korvex-neckties\\ties\\*";

class Scan : public testing::Test {
 protected:
  void SetUp() override { disk = &disk_; }
  void TearDown() override { disk = nullptr; }
  // The list starts with a stale name. A scan that appended instead of starting afresh would
  // return it and fail the comparisons.
  std::vector<std::string> scan(std::string_view game = "C:\\Game\\", const neckties::FolderSearch& s = kSearch) {
    korvex::Vec<korvex::String> list;
    list.push_back(korvex::to_string("stale.png"));
    const std::size_t n = neckties::scan_texture_folders(game, s, list);
    EXPECT_EQ(n, list.size());
    std::vector<std::string> out;
    for (const auto& e : list) out.emplace_back(e);
    return out;
  }
  FakeDisk disk_;
};

TEST_F(Scan, KeepsImageFilesOfBothFoldersSortedByBytes) {
  // Ten names of this folder stay. The others go for being a directory, a dot entry, or for their
  // ending, such as "png" without a dot or "tie.png.bak". The second folder adds only A.png and
  // zz.tga, since tie.png and b.png are already there, which makes twelve. Tie.PNG and tie.png
  // differ in bytes, so both stay.
  disk_.folders[kFirst] = {{u"."},          {u".."},      {u"b.png"},      {u"Tie.PNG"},
                           {u"a.png"},      {u"tie.png"}, {u"notes.txt"},  {u"folder.png", true},
                           {u"photo.JPEG"}, {u"x.Tga"},   {u"pic.bmp"},    {u"pic.jpg"},
                           {u"anim.gif"},   {u"png"},     {u".png"},       {u".jpeg"},
                           {u".jp"},        {u"a.pn"},    {u"tie.png.bak"}};
  disk_.folders[kSecond] = {{u"tie.png"}, {u"A.png"}, {u"zz.tga"}, {u"b.png"}};
  EXPECT_EQ(scan(), (std::vector<std::string>{".jpeg", ".png", "A.png", "Tie.PNG", "a.png", "b.png", "photo.JPEG",
                                              "pic.bmp", "pic.jpg", "tie.png", "x.Tga", "zz.tga"}));
  EXPECT_EQ(disk_.patterns, (std::vector<std::string>{kFirst, kSecond}));
  EXPECT_EQ(disk_.open, 2);
  EXPECT_EQ(disk_.closed, 2);
}

TEST_F(Scan, PatternWithoutDoubledSeparatorWhenTheGameFolderHasNone) {
  scan("D:/Games/VI");
  EXPECT_EQ(disk_.patterns,
            (std::vector<std::string>{"D:/Games/VI\\mods\\ties\\*", "D:/Games/VI\\mods\\korvex-neckties\\ties\\*"}));
}

TEST_F(Scan, AtMost4096EntriesPerFolderBesidesDotEntries) {
  std::vector<FakeEntry> many = {{u"."}, {u".."}};
  for (int i = 0; i < 5000; ++i) {
    std::string n = std::to_string(100000 + i) + ".png";
    many.push_back({std::u16string(n.begin(), n.end())});
  }
  disk_.folders[kFirst] = many;
  const auto list = scan();
  // The two dot entries use up no places: 4096 files from 100000 on end at 104095.
  ASSERT_EQ(list.size(), 4096u);
  EXPECT_EQ(list.front(), "100000.png");
  EXPECT_EQ(list.back(), "104095.png");
  // The search is closed although entries were left unread. The second folder does not exist here,
  // so there is no other search to close.
  EXPECT_EQ(disk_.closed, 1);

  // Directories count towards the limit even though they are dropped.
  disk_.folders[kFirst].insert(disk_.folders[kFirst].begin() + 2, {u"sub.png", true});
  // sub.png sits before the files and takes one of the 4096 places, leaving 4095 for them.
  EXPECT_EQ(scan().size(), 4095u);
}

TEST_F(Scan, NamesBecomeUtf8WithReplacementForUnpairedSurrogates) {
  disk_.folders[kFirst] = {{u"caf\u00e9.png"},
                           {u"\U0001F454.png"},
                           {std::u16string{0xD83D, u'.', u'p', u'n', u'g'}},
                           {std::u16string{u'x', 0xDC54, u'.', u'j', u'p', u'g'}}};
  // U+1F454 is the pair D83D DC54 and becomes four bytes. Either half alone becomes U+FFFD, the
  // bytes EF BF BD, which sort before the F0 of the whole pair.
  EXPECT_EQ(scan(), (std::vector<std::string>{"caf\xc3\xa9.png", "x\xef\xbf\xbd.jpg", "\xef\xbf\xbd.png",
                                              "\xf0\x9f\x91\x94.png"}));
}

TEST_F(Scan, NameOfFull260UnitsWithoutTerminator) {
  // 256 letters and the four of ".bmp" make 260 units, so the reader must stop at the end of the
  // array and not wait for a zero.
  std::u16string longname(256, u'n');
  longname += u".bmp";
  disk_.folders[kFirst] = {{longname}};
  const auto list = scan();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].size(), 260u);
}

TEST_F(Scan, MissingPiecesGiveAnEmptyOrShorterList) {
  disk_.folders[kSecond] = {{u"only.png"}};
  EXPECT_EQ(scan(), (std::vector<std::string>{"only.png"}));  // first folder missing (invalid handle)
  disk_.fail_first_with_zero = true;
  EXPECT_EQ(scan(), (std::vector<std::string>{"only.png"}));  // and when the search gives 0
  EXPECT_TRUE(scan("").empty());
  EXPECT_TRUE(scan("C:\\Game\\", neckties::FolderSearch{fake_first, fake_next, nullptr}).empty());
  EXPECT_TRUE(scan("C:\\Game\\", neckties::FolderSearch{nullptr, fake_next, fake_close}).empty());
  // Had the scan begun a search without a close function, open would now be ahead of closed.
  EXPECT_EQ(disk_.open, disk_.closed);
}

TEST(TextureExtension, Table) {
  struct Case {
    const char* name;
    bool ok;
  };
  // Case does not matter and nothing need stand before the dot, but the dot itself must be there
  // and the name must end right after the extension: "a.png " with a space fails.
  for (Case c :
       {Case{"a.png", true}, Case{".png", true}, Case{".jpeg", true}, Case{"X.JPEG", true}, Case{"a.jpg", true},
        Case{"a.BMP", true}, Case{"a.tga", true}, Case{"png", false}, Case{".pn", false}, Case{"a.gif", false},
        Case{"a.png ", false}, Case{"jpeg", false}, Case{"a.webp", false}, Case{"", false}})
    EXPECT_EQ(neckties::has_texture_extension(c.name), c.ok) << c.name;
}

}  // namespace
