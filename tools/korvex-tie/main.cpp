// korvex-tie: builds a tie from a preset the way the mod does (preset, fabric, mesh, GLB), hands
// the GLB to the scene service exactly as the game would, and draws what the service kept.
//
//   korvex-tie render [--settings FILE] [--wearer jason|lucia|npc] [--set KEY=VALUE ...]
//                     --glb OUT.glb --png OUT.png [--size WxH] [--bare]
//       The wearer's defaults, then the settings file's keys (a "settings.toml" as the mod saves
//       it), then each --set (a key suffix such as type=bow_butterfly or width=1.35, read by the
//       settings file's rules). Writes the GLB and a picture of the tie from the front and the
//       side; prints the preset's settings lines.
//   korvex-tie sheet --png OUT.png [--size WxH] [--bare]
//       The eight silhouettes with their default knots, labelled.
//
// Exit status: 0 done, 1 bad options or values, 2 the scene service refused the GLB, 3 a file
// could not be read or written.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "framework-rt/src/config/toml.h"
#include "mod/src/config/preset.h"
#include "mod/src/config/tie_settings.h"
#include "mod/src/mesh/custom_fabric.h"
#include "mod/src/mesh/fabric.h"
#include "mod/src/mesh/tie_glb.h"
#include "mod/src/textures/texture_load.h"
#include "sim/scene3d/raster.h"
#include "sim/scene3d/render.h"
#include "sim/scene3d/scene3d.h"
#include "tools/korvex-tie/decode_command.h"

namespace ks = korvex::scene3d;
using neckties::TiePreset;

namespace {

struct UsageError {
  std::string message;
};
struct FileError {
  std::string message;
};

constexpr const char* kUsage =
    "usage:\n"
    "  korvex-tie render [--settings FILE] [--wearer jason|lucia|npc] [--set KEY=VALUE ...]\n"
    "                    --glb OUT.glb --png OUT.png [--size WxH] [--bare]\n"
    "                    [--textures FOLDER]   (FOLDER stands for mods/ties/, for pattern custom_file)\n"
    "  korvex-tie sheet --png OUT.png [--size WxH] [--bare]\n"
    "  korvex-tie decode FILE [--png OUT.png]\n"
    "KEY is a preset setting without its wearer prefix: enabled mode type knot_style width length knot\n"
    "offset_fwd offset_up tilt color primary_rgb accent_rgb pattern finish custom_tex native_item\n"
    "native_variant engine\n";

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw FileError{"can't read " + path};
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (f) f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw FileError{"can't write " + path};
}

void save_png(const std::string& path, const ks::Image& im) {
  if (!ks::write_png(path, im)) throw FileError{"can't write " + path};
}

struct Options {
  std::string command;
  std::optional<std::string> settings;
  std::string wearer = "jason";
  std::vector<std::pair<std::string, std::string>> sets;  // suffix with "_", value
  std::optional<std::string> glb;
  std::optional<std::string> png;
  std::optional<std::string> textures;
  int panel_w = 360, panel_h = 480;
  bool bare = false;
};

Options parse_options(int argc, char** argv) {
  if (argc < 2) throw UsageError{"no command given"};
  Options o;
  o.command = argv[1];
  if (o.command == "--help" || o.command == "-h" || o.command == "help") {
    std::cout << kUsage;
    std::exit(0);
  }
  if (o.command != "render" && o.command != "sheet") throw UsageError{"unknown command '" + o.command + "'"};
  bool size_given = false;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError{a + " needs a value"};
      return argv[++i];
    };
    if (a == "--settings" && o.command == "render") {
      o.settings = value();
    } else if (a == "--wearer" && o.command == "render") {
      o.wearer = value();
      if (o.wearer != "jason" && o.wearer != "lucia" && o.wearer != "npc")
        throw UsageError{"--wearer must be jason, lucia or npc, not '" + o.wearer + "'"};
    } else if (a == "--set" && o.command == "render") {
      std::string kv = value();
      auto eq = kv.find('=');
      if (eq == std::string::npos || eq == 0) throw UsageError{"--set takes KEY=VALUE, not '" + kv + "'"};
      std::string key = kv.substr(0, eq);
      if (key.front() != '_') key = "_" + key;
      bool known = false;
      for (std::string_view s : neckties::kTieSettingSuffixes) known = known || s == key;
      if (!known) throw UsageError{"--set: unknown key '" + kv.substr(0, eq) + "'"};
      o.sets.emplace_back(key, kv.substr(eq + 1));
    } else if (a == "--textures" && o.command == "render") {
      o.textures = value();
    } else if (a == "--glb" && o.command == "render") {
      o.glb = value();
    } else if (a == "--png") {
      o.png = value();
    } else if (a == "--size") {
      std::string s = value();
      int w = 0, h = 0;
      char x = 0, extra = 0;
      if (std::sscanf(s.c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 || x != 'x' || w < 64 || h < 64 || w > 4096 ||
          h > 4096)
        throw UsageError{"--size takes WxH with each side 64 to 4096, not '" + s + "'"};
      o.panel_w = w;
      o.panel_h = h;
      size_given = true;
    } else if (a == "--bare") {
      o.bare = true;
    } else {
      throw UsageError{"unknown option '" + a + "' for " + o.command};
    }
  }
  if (!o.png) throw UsageError{"--png OUT.png is required"};
  if (o.command == "render" && !o.glb) throw UsageError{"--glb OUT.glb is required"};
  if (o.command == "sheet" && !size_given) {
    o.panel_w = 300;
    o.panel_h = 400;
  }
  return o;
}

TiePreset& preset_of(neckties::WardrobeSettings& w, const std::string& wearer) {
  if (wearer == "lucia") return w.lucia;
  if (wearer == "npc") return w.npc;
  return w.jason;
}

// Values of --set are read by the settings file's rules; one that the reader would not
// understand (and so ignore, or replace by a fallback) is refused here instead.
void check_set_values(const Options& o) {
  for (const auto& [suffix, value] : o.sets) {
    TiePreset scratch = neckties::default_jason_preset();
    std::optional<neckties::SettingOutcome> r = neckties::apply_tie_setting(scratch, suffix, value);
    if (!r || *r != neckties::SettingOutcome::Applied)
      throw UsageError{"--set: bad value '" + value + "' for " + suffix.substr(1)};
  }
}

TiePreset build_preset(const Options& o) {
  neckties::WardrobeSettings w = neckties::default_wardrobe();
  if (o.settings) {
    std::string text = read_file(*o.settings);
    korvex::TomlResult toml = korvex::read_toml(text);
    for (const auto& e : toml.errors)
      std::cerr << "korvex-tie: " << *o.settings << ": " << std::string_view(e.display()) << " (line skipped)\n";
    bool any = false;
    for (const auto& e : toml.config.entries) any = any || korvex::key_section(e.key) == "mod";
    if (!any) std::cerr << "korvex-tie: " << *o.settings << ": no [mod] keys; using the defaults\n";
    neckties::read_tie_settings(w, toml.config);
  }
  check_set_values(o);
  std::vector<neckties::TieSettingEntry> sets;
  for (const auto& [suffix, value] : o.sets)
    sets.push_back({korvex::to_string(o.wearer + suffix), korvex::to_string(value)});
  neckties::read_tie_settings(w, sets);
  return neckties::copy_preset(preset_of(w, o.wearer));
}

struct Built {
  std::vector<std::uint8_t> glb;
  ks::Mesh mesh;  // as the scene service kept it
};

// The custom fabric of a preset as the mod's loader reads it, from FOLDER (standing for
// mods/ties/): the same name check, read limit and decoders; none leaves the procedural fabric.
std::optional<neckties::FabricTexture> custom_fabric(const TiePreset& p, const std::optional<std::string>& folder) {
  if (!folder || p.pattern != neckties::Pattern::CustomFile || p.custom_tex.empty()) return std::nullopt;
  const std::string_view name(p.custom_tex.data(), p.custom_tex.size());
  if (!neckties::texture_name_ok(name)) return std::nullopt;
  std::ifstream f(*folder + "/" + std::string(name), std::ios::binary);
  if (!f) {
    std::cerr << "korvex-tie: no " << name << " in " << *folder << "; the tie keeps its procedural fabric\n";
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(neckties::kTextureReadLimit);
  f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(f.gcount()));
  auto image = neckties::decode_image(bytes, name);
  if (!image) {
    std::cerr << "korvex-tie: " << name << " gives no image (" << neckties::rejection_text(image.rejection())
              << "); the tie keeps its procedural fabric\n";
    return std::nullopt;
  }
  return neckties::fabric_of_image(*image);
}

std::optional<std::string> g_textures;  // --textures of the render command

// Builds the tie as the mod does and registers it with the scene service, which parses it.
Built build_and_register(const TiePreset& p, std::uint32_t slot) {
  neckties::FabricTexture fabric = neckties::fabric_for_preset(p, custom_fabric(p, g_textures));
  neckties::GlbFile bytes = neckties::tie_glb(p, neckties::view_of(fabric));
  Built b;
  b.glb.assign(bytes.begin(), bytes.end());
  std::int32_t r = korvex_scene3d_register_glb(slot, b.glb.data(), b.glb.size());
  if (r != 0) {
    std::cerr << "korvex-tie: the scene service refused the GLB (" << r << "): " << ks::last_refusal() << "\n";
    std::exit(2);
  }
  b.mesh = *ks::mesh(slot);
  return b;
}

struct Bounds {
  ks::Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
  void add(const ks::Mesh& m) {
    for (std::size_t i = 0; i + 2 < m.positions.size(); i += 3) {
      lo = {std::min(lo.x, m.positions[i]), std::min(lo.y, m.positions[i + 1]), std::min(lo.z, m.positions[i + 2])};
      hi = {std::max(hi.x, m.positions[i]), std::max(hi.y, m.positions[i + 1]), std::max(hi.z, m.positions[i + 2])};
    }
  }
  ks::Vec3 centre() const { return (lo + hi) * 0.5f; }
};

const ks::Color kBackground{0.92f, 0.93f, 0.95f, 1};
const ks::Color kInk{0.15f, 0.16f, 0.20f, 1};

// The mannequin's bust with the tie's anchor (the mesh origin) at the front of its collar. The
// tie's frame is x side, y up, z forward; the mannequin's side axis is forward x up.
ks::Mannequin bust_for(const std::string& wearer) {
  ks::Mannequin m;
  m.figure = wearer == "lucia" ? ks::Figure::Lucia : wearer == "npc" ? ks::Figure::Npc : ks::Figure::Jason;
  m.up = {0, 1, 0};
  m.forward = {0, 0, 1};
  m.side = ks::cross(m.forward, m.up);
  m.position = ks::Vec3{0, 0, 0} - m.up * 0.48f - m.forward * 0.11f;
  return m;
}

enum class Side { Front, Right };

// One orthographic picture of a mesh placed at the origin, `half_height` metres from the centre
// of the picture to its top, centred on `centre`.
ks::Image picture(const ks::Mesh& mesh, Side side, ks::Vec3 centre, float half_height, int w, int h,
                  const std::optional<ks::Mannequin>& bust) {
  ks::Raster r(w, h);
  r.clear(kBackground);
  ks::Camera c;
  c.ortho_half_height = half_height;
  c.up = {0, 1, 0};
  if (side == Side::Front) {
    c.forward = {0, 0, -1};
    c.position = centre + ks::Vec3{0, 0, 2};
  } else {
    // From the wearer's right: the tie's front (+z) faces right in the picture.
    c.forward = {1, 0, 0};
    c.position = centre - ks::Vec3{2, 0, 0};
  }
  c.right = ks::cross(c.forward, c.up);
  r.set_camera(c);
  ks::Light light;
  light.to_light = ks::normalize(c.up * 0.6f - c.forward * 0.75f - c.right * 0.35f);
  r.set_light(light);
  if (bust) ks::draw_mannequin(r, *bust);
  ks::draw_mesh(r, mesh, ks::Placement{});
  return std::move(r.image());
}

void label(ks::Image& im, int x, int y, const std::string& text, int scale) {
  ks::draw_text(im, x, y, text, scale, kInk);
}

std::string fit_text(const TiePreset& p) {
  return "W " + std::string(*neckties::tie_setting_text(p, "_width")) + "  L " +
         std::string(*neckties::tie_setting_text(p, "_length")) + "  K " +
         std::string(*neckties::tie_setting_text(p, "_knot")) + "  TILT " +
         std::string(*neckties::tie_setting_text(p, "_tilt"));
}

int run_render(const Options& o) {
  TiePreset p = build_preset(o);
  Built b = build_and_register(p, 48);
  write_file(*o.glb, b.glb);

  Bounds bounds;
  bounds.add(b.mesh);
  ks::Vec3 c = bounds.centre();
  ks::Vec3 size = bounds.hi - bounds.lo;
  float aspect = static_cast<float>(o.panel_w) / o.panel_h;
  float half = std::max({size.y * 0.5f, size.x * 0.5f / aspect, size.z * 0.5f / aspect}) * 1.25f + 0.01f;
  std::optional<ks::Mannequin> bust;
  if (!o.bare) bust = bust_for(o.wearer);

  const int title = 40;
  ks::Image sheet(2 * o.panel_w, o.panel_h + title, kBackground);
  sheet.blit(picture(b.mesh, Side::Front, c, half, o.panel_w, o.panel_h, bust), 0, title);
  sheet.blit(picture(b.mesh, Side::Right, c, half, o.panel_w, o.panel_h, bust), o.panel_w, title);
  std::string head =
      std::string(neckties::identifier(p.type)) + " / " + std::string(neckties::identifier(p.knot_style));
  label(sheet, 8, 6, head, 2);
  label(sheet, 8, 24, fit_text(p), 1);
  label(sheet, 8, title + 6, "FRONT", 1);
  label(sheet, o.panel_w + 8, title + 6, "SIDE", 1);
  save_png(*o.png, sheet);

  for (std::string_view suffix : neckties::kTieSettingSuffixes)
    std::cout << o.wearer << suffix << " = \"" << std::string_view(*neckties::tie_setting_text(p, suffix)) << "\"\n";
  std::cout << "# " << b.mesh.vertex_count() << " vertices, " << b.mesh.triangle_count() << " triangles, "
            << b.glb.size() << " GLB bytes\n";
  return 0;
}

int run_sheet(const Options& o) {
  constexpr int kCols = 4, kRows = 2;
  std::vector<Built> ties;
  std::vector<TiePreset> presets;
  Bounds all;
  for (int t = 0; t < neckties::kTieTypeCount; ++t) {
    TiePreset p = neckties::default_jason_preset();
    neckties::set_type(p, static_cast<std::uint32_t>(t));
    ties.push_back(build_and_register(p, 100 + static_cast<std::uint32_t>(t)));
    all.add(ties.back().mesh);
    presets.push_back(std::move(p));
  }
  // One scale for every tile, so that the silhouettes compare.
  ks::Vec3 size = all.hi - all.lo;
  float aspect = static_cast<float>(o.panel_w) / o.panel_h;
  float half = std::max(size.y * 0.5f, size.x * 0.5f / aspect) * 1.15f + 0.01f;
  ks::Vec3 c = all.centre();
  std::optional<ks::Mannequin> bust;
  if (!o.bare) bust = bust_for("jason");
  const int caption = 34;
  ks::Image sheet(kCols * o.panel_w, kRows * (o.panel_h + caption), kBackground);
  for (int t = 0; t < neckties::kTieTypeCount; ++t) {
    int x = (t % kCols) * o.panel_w, y = (t / kCols) * (o.panel_h + caption);
    sheet.blit(picture(ties[t].mesh, Side::Front, c, half, o.panel_w, o.panel_h, bust), x, y + caption);
    const TiePreset& p = presets[t];
    label(sheet, x + 8, y + 6, std::string(neckties::identifier(p.type)), 2);
    label(sheet, x + 8, y + 22, std::string(neckties::identifier(p.knot_style)), 1);
    sheet.fill_rect(x, y, 1, o.panel_h + caption, {0.7f, 0.7f, 0.75f, 1});
  }
  save_png(*o.png, sheet);
  for (int t = 0; t < neckties::kTieTypeCount; ++t)
    std::cout << neckties::identifier(presets[t].type) << ": " << ties[t].mesh.vertex_count() << " vertices, "
              << ties[t].mesh.triangle_count() << " triangles\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc >= 2 && std::string_view(argv[1]) == "decode") {
      std::vector<std::string_view> args(argv + 2, argv + argc);
      return korvex_tools::run_decode_command(args, std::cout, std::cerr);
    }
    Options o = parse_options(argc, argv);
    g_textures = o.textures;
    return o.command == "render" ? run_render(o) : run_sheet(o);
  } catch (const UsageError& e) {
    std::cerr << "korvex-tie: " << e.message << "\n" << kUsage;
    return 1;
  } catch (const FileError& e) {
    std::cerr << "korvex-tie: " << e.message << "\n";
    return 3;
  }
}
