// The settings file: three sequences in the framework's archive layout (class tag, counted texts).
#include "settings_archive.h"

#include <cstring>

#include "flib/bytes.h"

namespace {

constexpr uint16_t new_class_tag = 0xFFFF;
constexpr uint16_t class_reference = 0x8001;  // the first class stored in the file
constexpr uint16_t schema = 1;
constexpr char class_name[] = "CSequence";

// Numbers are appended low byte first, whatever the byte order of the machine.
void put16(std::vector<uint8_t> &out, uint16_t v) {
  uint8_t b[2];
  fl_put_le16(b, v);
  out.insert(out.end(), b, b + 2);
}
void put32(std::vector<uint8_t> &out, uint32_t v) {
  uint8_t b[4];
  fl_put_le32(b, v);
  out.insert(out.end(), b, b + 4);
}

// A text: length in one byte below 255; else 0xFF and 16 bits below 0xFFFE; else 0xFF, 0xFFFF and 32 bits.
void put_text(std::vector<uint8_t> &out, const std::string &text) {
  const size_t n = text.size();
  if (n < 0xFF) {
    // 254 bytes is the longest text with a one-byte length, as 0xFF announces a longer form.
    out.push_back(uint8_t(n));
  } else if (n < 0xFFFE) {
    // A text of 300 bytes starts with FF 2C 01.
    out.push_back(0xFF);
    put16(out, uint16_t(n));
  } else {
    // A length of 0xFFFE already takes this form, because get_text refuses that value in the
    // 16-bit field.
    out.push_back(0xFF);
    put16(out, 0xFFFF);
    put32(out, uint32_t(n));
  }
  out.insert(out.end(), text.begin(), text.end());
}

// The order of the five numbers must match the indices get_sequence uses. The default pattern "#"
// takes 2 bytes and the numbers 20.
void put_sequence(std::vector<uint8_t> &out, const CSequence &s) {
  put_text(out, s.pattern);
  for (int32_t v : {s.start, s.end, s.increment, s.padding, s.is_output}) put32(out, uint32_t(v));
}

struct cursor {
  const uint8_t *data;
  size_t size;
  size_t at = 0;

  // `at` never passes `size`, so the subtraction cannot wrap, whereas `at + n` could overflow for
  // a huge length.
  bool has(size_t n) const { return size - at >= n; }
  bool get8(uint8_t *v) {
    if (!has(1)) return false;
    *v = data[at++];
    return true;
  }
  bool get16(uint16_t *v) {
    if (!has(2)) return false;
    *v = fl_get_le16(data + at);
    at += 2;
    return true;
  }
  bool get32(uint32_t *v) {
    if (!has(4)) return false;
    *v = fl_get_le32(data + at);
    at += 4;
    return true;
  }
  // A failed read may leave the cursor past the length bytes, so the caller has to give up instead
  // of trying again.
  bool get_text(std::string *text) {
    uint8_t short_length;
    if (!get8(&short_length)) return false;
    uint32_t n = short_length;
    if (short_length == 0xFF) {
      uint16_t mid;
      if (!get16(&mid) || mid == 0xFFFE) return false;  // 0xFFFE marks wide characters, never written here
      // 0xFFFF is only a placeholder here: get32 then overwrites n with the real length.
      n = mid;
      if (mid == 0xFFFF && !get32(&n)) return false;
    }
    // The length comes from the file, so it is checked against the bytes left before anything is
    // copied.
    if (!has(n)) return false;
    text->assign(reinterpret_cast<const char *>(data + at), n);
    at += n;
    return true;
  }
};

// On failure the pattern may already be overwritten, which is why read_settings passes an entry of
// its own local set.
bool get_sequence(cursor &c, CSequence *s) {
  uint32_t v[5];
  if (!c.get_text(&s->pattern)) return false;
  for (uint32_t &x : v)
    if (!c.get32(&x)) return false;
  // The casts bring back negative values: FF FF FF FF reads as -1.
  s->start = int32_t(v[0]), s->end = int32_t(v[1]), s->increment = int32_t(v[2]);
  s->padding = int32_t(v[3]), s->is_output = int32_t(v[4]);
  return true;
}

}  // namespace

// Only the first sequence carries the schema and the class name; the other two start with a
// reference to that class. Three default sequences make 85 bytes: 15 of class header, 22 for each
// sequence and 2 for each reference.
std::vector<uint8_t> write_settings(const sequence_set &sequences) {
  std::vector<uint8_t> out;
  put16(out, new_class_tag);
  put16(out, schema);
  put16(out, uint16_t(std::strlen(class_name)));
  out.insert(out.end(), class_name, class_name + std::strlen(class_name));
  put_sequence(out, sequences[0]);
  for (int i = 1; i < 3; i++) {
    put16(out, class_reference);
    put_sequence(out, sequences[size_t(i)]);
  }
  return out;
}

bool read_settings(const uint8_t *data, size_t size, sequence_set *sequences, std::string *error) {
  cursor c{data, size};
  sequence_set loaded;
  for (int i = 0; i < 3; i++) {
    uint16_t tag;
    if (!c.get16(&tag)) {
      *error = "the file ends before its three sequences";
      return false;
    }
    if (i == 0) {
      uint16_t file_schema, length;
      // The order of the tests matters: the length is matched and known to be present before
      // memcmp reads that many bytes.
      if (tag != new_class_tag || !c.get16(&file_schema) || !c.get16(&length) ||
          length != std::strlen(class_name) || !c.has(length) ||
          std::memcmp(data + c.at, class_name, length) != 0) {
        *error = "not a settings file (no CSequence class)";
        return false;
      }
      // The comparison did not move the cursor, so the name is stepped over here.
      c.at += length;
      if (file_schema != schema) {
        *error = "settings of schema " + std::to_string(file_schema) + ", this program reads schema 1";
        return false;
      }
    } else if (tag != class_reference) {
      *error = "not a settings file (an object of another class)";
      return false;
    }
    if (!get_sequence(c, &loaded[size_t(i)])) {
      *error = "the file ends inside a sequence";
      return false;
    }
  }
  *sequences = loaded;
  // Bytes after the third sequence are not looked at.
  return true;
}
