/*
 * Converts between PNG bytes and pixels in memory. DecodePNG walks the chunks, checking each
 * checksum and gathering header, palette, transparency and compressed data, then inflates the
 * rows, undoes their filters and turns the samples into premultiplied 16-bit pixels. That order
 * matters: sizes come from a validated header, and a filtered row is meaningless until the rows
 * above it are restored. EncodePNG takes rows that already carry their filter bytes, compresses
 * them and wraps them in chunks. Calls share no state.
 */
#include "printing/png.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace pos::printing {

namespace {

constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
// 16,777,216 pixels, at 8 bytes each 128 MiB once decoded; a 4096 × 4096 picture still fits
// exactly.
constexpr uint64_t kMaxPixels = 16u << 20;

// Big-endian, as PNG stores its integers. The caller must have checked that four bytes exist at
// `at`. The unsigned char cast keeps bytes from 0x80 up from being sign-extended.
uint32_t U32(std::string_view s, size_t at) {
  auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(s[at + i])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

struct Header {
  uint32_t width = 0, height = 0;
  int depth = 0, color = 0, interlace = 0;
  int Channels() const {
    switch (color) {
      case 0:
      case 3:
        return 1;
      case 2:
        return 3;
      case 4:
        return 2;
      default:
        return 4;
    }
  }
  // Later code relies on this: `sample` unpacks only depths of 1, 2, 4, 8 or 16, and Channels
  // treats every unlisted colour type as four channels.
  bool Valid() const {
    auto depth_in = [&](std::initializer_list<int> ok) {
      for (int d : ok) {
        if (d == depth) return true;
      }
      return false;
    };
    switch (color) {
      case 0:
        return depth_in({1, 2, 4, 8, 16});
      case 3:
        return depth_in({1, 2, 4, 8});
      case 2:
      case 4:
      case 6:
        return depth_in({8, 16});
      default:
        return false;
    }
  }
};

// The output has exactly the size the header implies. Z_BUF_ERROR alone is no failure, since zlib
// also reports it when the output fills before the stream ends; the count of bytes produced
// decides.
Result<std::string> Inflate(std::string_view data, size_t expected) {
  std::string out(expected, '\0');
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return Fail("png: zlib no disponible");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&z, Z_FINISH);
  size_t produced = out.size() - z.avail_out;
  inflateEnd(&z);
  if ((rc != Z_STREAM_END && rc != Z_BUF_ERROR) || produced != expected) {
    return Fail("png: datos de imagen dañados o incompletos");
  }
  return out;
}

// Picks the neighbour nearest to a + b - c, ties going to left, then above, then upper left. With
// a=10, b=20, c=15 the estimate is 15, so c is chosen.
int Paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Undoes the per-row filters in place; `raw` holds a filter byte before each row.
Status Unfilter(std::string& raw, size_t stride, size_t rows, size_t bpp) {
  auto* data = reinterpret_cast<unsigned char*>(raw.data());
  for (size_t y = 0; y < rows; ++y) {
    unsigned char* row = data + y * (stride + 1);
    unsigned char filter = row[0];
    unsigned char* cur = row + 1;
    const unsigned char* prev = y > 0 ? data + (y - 1) * (stride + 1) + 1 : nullptr;
    for (size_t i = 0; i < stride; ++i) {
      // Neighbours are a (left), b (above) and c (upper left), zero outside the picture. They must
      // already be restored, hence the top-down, left-to-right order.
      int a = i >= bpp ? cur[i - bpp] : 0;
      int b = prev ? prev[i] : 0;
      int c = prev && i >= bpp ? prev[i - bpp] : 0;
      int add = 0;
      switch (filter) {
        case 0:
          break;
        case 1:
          add = a;
          break;
        case 2:
          add = b;
          break;
        case 3:
          // Summed as int so it cannot wrap: 200 and 100 give 150.
          add = (a + b) / 2;
          break;
        case 4:
          add = Paeth(a, b, c);
          break;
        default:
          return Fail("png: filtro de fila desconocido");
      }
      // Filters work modulo 256: 250 + 10 is stored as 4.
      cur[i] = static_cast<unsigned char>(cur[i] + add);
    }
  }
  return Ok();
}

// The largest product, 0xffff * 0xffff, still fits in 32 bits. The division rounds down.
uint16_t Premultiply(uint32_t v, uint32_t a) {
  return static_cast<uint16_t>(v * a / 0xffff);
}

void PutU32(std::string& out, uint32_t v) {
  out += static_cast<char>(v >> 24);
  out += static_cast<char>(v >> 16);
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}

// The length counts only the data, while the checksum covers type and data, so the two are joined
// first.
void Chunk(std::string& out, std::string_view type, std::string_view data) {
  PutU32(out, static_cast<uint32_t>(data.size()));
  std::string body(type);
  body.append(data);
  out += body;
  PutU32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                          static_cast<uInt>(body.size()))));
}

}  // namespace

std::string EncodePNG(int width, int height, PNGColor color, std::string_view rows) {
  Header h;
  h.color = static_cast<int>(color);
  const size_t channels = static_cast<size_t>(h.Channels());
  // Each row needs its filter byte plus its samples: a 2 × 3 RGB picture takes 3 * (1 + 6) = 21
  // bytes.
  if (width <= 0 || height <= 0 ||
      rows.size() != static_cast<size_t>(height) * (1 + channels * static_cast<size_t>(width))) {
    return "";
  }
  // Room for the worst case; compress2 then overwrites `size` with the real length, which the
  // resize below uses.
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  std::string packed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    return "";
  }
  packed.resize(size);
  std::string png(kSignature);
  std::string ihdr;
  PutU32(ihdr, static_cast<uint32_t>(width));
  PutU32(ihdr, static_cast<uint32_t>(height));
  ihdr += '\x08';  // bit depth
  ihdr += static_cast<char>(color);
  ihdr += std::string(3, '\0');  // deflate, adaptive filters, no interlace
  Chunk(png, "IHDR", ihdr);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", "");
  return png;
}

Result<Image> DecodePNG(std::string_view png) {
  if (!png.starts_with(kSignature)) return Fail("png: firma no válida");
  Header h;
  bool have_header = false;
  std::string idat;
  std::vector<Pixel> palette;  // straight (not premultiplied) until used
  std::string trns;
  // Ends only at IEND or by an error, so a file that stops without IEND is reported as incomplete.
  for (size_t at = kSignature.size();;) {
    if (at + 8 > png.size()) return Fail("png: archivo incompleto");
    uint32_t len = U32(png, at);
    std::string_view type = png.substr(at + 4, 4);
    // The 12 bytes are length, type and checksum. Testing `len` by itself first keeps the sum from
    // overflowing where size_t has 32 bits.
    if (len > png.size() || at + 12 + len > png.size()) return Fail("png: archivo incompleto");
    std::string_view body = png.substr(at + 8, len);
    uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), static_cast<uInt>(len + 4)));
    if (crc != U32(png, at + 8 + len)) return Fail("png: suma de control errónea");
    at += 12 + len;
    if (type == "IHDR") {
      if (len != 13) return Fail("png: cabecera no válida");
      h.width = U32(body, 0);
      h.height = U32(body, 4);
      h.depth = static_cast<unsigned char>(body[8]);
      h.color = static_cast<unsigned char>(body[9]);
      h.interlace = static_cast<unsigned char>(body[12]);
      if (body[10] != 0 || body[11] != 0 || !h.Valid()) return Fail("png: formato no admitido");
      if (h.interlace != 0) return Fail("png: imagen entrelazada no admitida");
      // Widened to 64 bits before multiplying, or two large sides could wrap to a small product.
      if (h.width == 0 || h.height == 0 || uint64_t{h.width} * h.height > kMaxPixels) {
        return Fail("png: tamaño de imagen no admitido");
      }
      have_header = true;
    } else if (!have_header) {
      return Fail("png: falta la cabecera");
    } else if (type == "PLTE") {
      for (size_t i = 0; i + 3 <= body.size(); i += 3) {
        auto c = [&](size_t k) {
          // Multiplying by 257 spreads 0..255 exactly over 0..65535: 255 becomes 65535.
          return static_cast<uint16_t>(static_cast<unsigned char>(body[i + k]) * 257);
        };
        palette.push_back({c(0), c(1), c(2), 0xffff});
      }
    } else if (type == "tRNS") {
      trns = std::string(body);
    } else if (type == "IDAT") {
      // One zlib stream may be split anywhere across IDAT chunks, so the pieces are joined before
      // inflating.
      idat.append(body);
    } else if (type == "IEND") {
      break;
    }
  }
  if (!have_header) return Fail("png: falta la cabecera");
  if (h.color == 3 && palette.empty()) return Fail("png: falta la paleta");

  const size_t bits_per_pixel = static_cast<size_t>(h.depth) * static_cast<size_t>(h.Channels());
  // Rows are padded to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes.
  const size_t stride = (h.width * bits_per_pixel + 7) / 8;
  // Filters look back whole bytes, so pixels smaller than a byte use a distance of 1.
  const size_t bpp = std::max<size_t>(1, bits_per_pixel / 8);
  auto raw = Inflate(idat, (stride + 1) * h.height);
  if (!raw) return std::unexpected(raw.error());
  if (auto st = Unfilter(*raw, stride, h.height, bpp); !st) return std::unexpected(st.error());

  // Entries beyond the end of tRNS stay opaque.
  for (size_t i = 0; i < palette.size() && i < trns.size() && h.color == 3; ++i) {
    palette[i].a = static_cast<uint16_t>(static_cast<unsigned char>(trns[i]) * 257);
  }
  // The one transparent grey or colour of types 0 and 2, as written (at the picture's depth).
  auto trns_at = [&](size_t k) -> int64_t {
    // -1 equals no sample, so without a complete entry no pixel matches.
    if (h.color == 3 || trns.size() < 2 * k + 2) return -1;
    return int64_t{static_cast<unsigned char>(trns[2 * k])} << 8 |
           static_cast<unsigned char>(trns[2 * k + 1]);
  };

  Image img;
  img.width = static_cast<int>(h.width);
  img.height = static_cast<int>(h.height);
  img.pixels.resize(static_cast<size_t>(h.width) * h.height);
  const auto* data = reinterpret_cast<const unsigned char*>(raw->data());
  const uint32_t max_sample = (1u << h.depth) - 1;
  for (size_t y = 0; y < h.height; ++y) {
    const unsigned char* row = data + y * (stride + 1) + 1;
    // Sample n of the row at the picture's depth.
    auto sample = [&](size_t n) -> uint32_t {
      if (h.depth == 16) return uint32_t{row[2 * n]} << 8 | row[2 * n + 1];
      if (h.depth == 8) return row[n];
      size_t bit = n * static_cast<size_t>(h.depth);
      // The leftmost pixel sits in the highest bits. At depth 2, sample 1 of byte 0xE4 is (0xE4 >>
      // 4) & 3 = 2.
      return (row[bit / 8] >> (8 - h.depth - bit % 8)) & max_sample;
    };
    // Maps the depth's full range onto 16 bits: at depth 2, 1 becomes 65535 / 3 = 21845.
    auto scale = [&](uint32_t v) { return v * 0xffff / max_sample; };
    for (size_t x = 0; x < h.width; ++x) {
      const size_t c = static_cast<size_t>(h.Channels());
      uint32_t r = 0, g = 0, b = 0, a = 0xffff;
      switch (h.color) {
        case 0: {
          uint32_t v = sample(x);
          r = g = b = scale(v);
          // Compared before scaling, because tRNS holds the value at the picture's own depth.
          if (trns_at(0) == int64_t{v}) a = 0;
          break;
        }
        case 2: {
          uint32_t sr = sample(x * c), sg = sample(x * c + 1), sb = sample(x * c + 2);
          r = scale(sr), g = scale(sg), b = scale(sb);
          if (trns_at(0) == int64_t{sr} && trns_at(1) == int64_t{sg} && trns_at(2) == int64_t{sb}) {
            a = 0;
          }
          break;
        }
        case 3: {
          uint32_t i = sample(x);
          // An index past the palette's end gives opaque black instead of reading out of bounds.
          Pixel p = i < palette.size() ? palette[i] : Pixel{0, 0, 0, 0xffff};
          r = p.r, g = p.g, b = p.b, a = p.a;
          break;
        }
        case 4:
          r = g = b = scale(sample(x * c));
          a = scale(sample(x * c + 1));
          break;
        default:
          r = scale(sample(x * c)), g = scale(sample(x * c + 1)), b = scale(sample(x * c + 2));
          a = scale(sample(x * c + 3));
          break;
      }
      // Colours were straight until here; a fully transparent pixel becomes all zeros whatever its
      // colour.
      img.pixels[y * h.width + x] = {Premultiply(r, a), Premultiply(g, a), Premultiply(b, a),
                                     static_cast<uint16_t>(a)};
    }
  }
  return img;
}

}  // namespace pos::printing
