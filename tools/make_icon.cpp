// Build-time tool: renders the default window icon (a 256 x 256 diagonal gradient)
// and writes it as C++ constant data, or as the packaging files icon.png / icon.ico, or
// as the icon theme's PNG files in the usual sizes.
//
//   make_icon pixels <out.cpp>
//   make_icon files <icon.png> <icon.ico>
//   make_icon theme <dir> <name> <size>...   writes <dir>/<size>x<size>/apps/<name>.png
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kSize = 256;

// The gradient at size n. With t = (x + y) * 256 / n, the position (x, y) would have in the
// 256 x 256 picture: red = floor(168 t / 512 + 1/2), green = floor(255 - 170 t / 512 + 1/2),
// blue = floor(209 + 38 t / 512 + 1/2), in integer arithmetic over the common denominator
// 2n (all numerators stay positive). At n = 256 this is the window icon itself; smaller sizes
// are drawn from the same formula rather than scaled down, so they stay sharp and exact.
std::vector<std::uint8_t> render(std::uint32_t n = kSize) {
  std::vector<std::uint8_t> rgba(n * n * 4);
  for (std::uint32_t y = 0; y < n; ++y) {
    for (std::uint32_t x = 0; x < n; ++x) {
      const std::uint32_t s = x + y;
      std::uint8_t* p = &rgba[(y * n + x) * 4];
      p[0] = static_cast<std::uint8_t>((168 * s + n) / (2 * n));
      p[1] = static_cast<std::uint8_t>((255 * 2 * n + n - 170 * s) / (2 * n));
      p[2] = static_cast<std::uint8_t>((209 * 2 * n + n + 38 * s) / (2 * n));
      p[3] = 255;
    }
  }
  return rgba;
}

void put_be32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

void put_le16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

void put_le32(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift <= 24; shift += 8) out += static_cast<char>((v >> shift) & 0xFF);
}

void put_chunk(std::string& png, const char type[4], const std::string& data) {
  put_be32(png, static_cast<std::uint32_t>(data.size()));
  std::string body(type, 4);
  body += data;
  png += body;
  put_be32(png, static_cast<std::uint32_t>(
                    crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

bool encode_png(const std::vector<std::uint8_t>& rgba, std::uint32_t n, std::string* png) {
  // Each scanline is preceded by its filter type; 0 keeps the bytes unchanged.
  std::vector<std::uint8_t> raw;
  raw.reserve(n * (n * 4 + 1));
  for (std::uint32_t y = 0; y < n; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), rgba.begin() + y * n * 4, rgba.begin() + (y + 1) * n * 4);
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, raw.data(),
                static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK) {
    return false;
  }
  packed.resize(packed_size);

  png->assign("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  put_be32(ihdr, n);
  put_be32(ihdr, n);
  ihdr += '\x08';  // bit depth
  ihdr += '\x06';  // colour type: RGBA
  ihdr += '\x00';  // compression
  ihdr += '\x00';  // filter method
  ihdr += '\x00';  // no interlace
  put_chunk(*png, "IHDR", ihdr);
  put_chunk(*png, "IDAT", packed);
  put_chunk(*png, "IEND", "");
  return true;
}

// One 256 x 256 image stored as an uncompressed 32-bit bitmap, which every icon
// reader takes (some, GdkPixbuf among them, refuse PNG-compressed entries).
std::string encode_ico(const std::vector<std::uint8_t>& rgba) {
  std::string dib;
  put_le32(dib, 40);             // BITMAPINFOHEADER size
  put_le32(dib, kSize);          // width
  put_le32(dib, kSize * 2);      // height: colour rows plus mask rows
  put_le16(dib, 1);              // planes
  put_le16(dib, 32);             // bits per pixel
  put_le32(dib, 0);              // no compression
  put_le32(dib, kSize * kSize * 4);
  put_le32(dib, 0);
  put_le32(dib, 0);
  put_le32(dib, 0);
  put_le32(dib, 0);
  // Rows bottom to top, pixels as blue, green, red, alpha.
  for (std::uint32_t row = kSize; row-- > 0;) {
    for (std::uint32_t x = 0; x < kSize; ++x) {
      const std::uint8_t* p = &rgba[(row * kSize + x) * 4];
      dib += static_cast<char>(p[2]);
      dib += static_cast<char>(p[1]);
      dib += static_cast<char>(p[0]);
      dib += static_cast<char>(p[3]);
    }
  }
  dib.append(kSize * kSize / 8, '\0');  // AND mask: all opaque

  std::string ico;
  put_le16(ico, 0);   // reserved
  put_le16(ico, 1);   // type: icon
  put_le16(ico, 1);   // one image
  ico += '\x00';      // width 256
  ico += '\x00';      // height 256
  ico += '\x00';      // no palette
  ico += '\x00';      // reserved
  put_le16(ico, 1);   // colour planes
  put_le16(ico, 32);  // bits per pixel
  put_le32(ico, static_cast<std::uint32_t>(dib.size()));
  put_le32(ico, 6 + 16);
  return ico + dib;
}

std::string pixels_source(const std::vector<std::uint8_t>& rgba) {
  std::ostringstream src;
  src << "// Generated by make_icon at build time; do not edit.\n"
         "#include <cstdint>\n\n"
         "namespace talvo::context::detail {\n\n"
         "extern const std::uint8_t kWindowIconPixels[" << rgba.size() << "];\n"
         "alignas(4) const std::uint8_t kWindowIconPixels[" << rgba.size() << "] = {";
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    src << (i % 32 == 0 ? "\n" : "") << static_cast<unsigned>(rgba[i]) << ',';
  }
  src << "\n};\n\n}  // namespace talvo::context::detail\n";
  return src.str();
}

// Written through a temporary so an interrupted build never leaves half a file.
bool write_file(const std::string& path, const std::string& data) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) {
      std::cerr << "make_icon: cannot write " << tmp << "\n";
      return false;
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::cerr << "make_icon: cannot replace " << path << "\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const std::vector<std::uint8_t> rgba = render();
  if (mode == "pixels" && argc == 3) {
    return write_file(argv[2], pixels_source(rgba)) ? 0 : 1;
  }
  if (mode == "files" && argc == 4) {
    std::string png;
    if (!encode_png(rgba, kSize, &png)) {
      std::cerr << "make_icon: PNG compression failed\n";
      return 1;
    }
    return write_file(argv[2], png) && write_file(argv[3], encode_ico(rgba)) ? 0 : 1;
  }
  if (mode == "theme" && argc >= 5) {
    const std::string dir = argv[2];
    const std::string name = argv[3];
    for (int i = 4; i < argc; ++i) {
      const std::string size_text = argv[i];
      const unsigned long n = std::strtoul(size_text.c_str(), nullptr, 10);
      if (n == 0 || n > kSize || std::to_string(n) != size_text) {
        std::cerr << "make_icon: icon size " << size_text << " is not between 1 and " << kSize << "\n";
        return 2;
      }
      const auto size = static_cast<std::uint32_t>(n);
      std::string png;
      if (!encode_png(render(size), size, &png)) {
        std::cerr << "make_icon: PNG compression failed\n";
        return 1;
      }
      const std::string apps = dir + "/" + size_text + "x" + size_text + "/apps";
      std::error_code ec;
      std::filesystem::create_directories(apps, ec);
      if (ec) {
        std::cerr << "make_icon: cannot create " << apps << ": " << ec.message() << "\n";
        return 1;
      }
      if (!write_file(apps + "/" + name + ".png", png)) return 1;
    }
    return 0;
  }
  std::cerr << "usage: make_icon pixels <out.cpp> | make_icon files <icon.png> <icon.ico>"
               " | make_icon theme <dir> <name> <size>...\n";
  return 2;
}
