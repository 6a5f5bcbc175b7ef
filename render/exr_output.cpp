// The OpenEXR writer of rendered frames: scanlines through the library, ZIP-compressed, into a descriptor.
#include "exr_output.h"

#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfOutputFile.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <vector>

namespace krender {
namespace {

// The library's output stream over a descriptor we own elsewhere.
class fd_stream : public Imf::OStream {
 public:
  explicit fd_stream(int fd) : Imf::OStream("render output"), fd_(fd) {}
  void write(const char c[], int n) override {
    while (n > 0) {
      ssize_t done = ::pwrite(fd_, c, size_t(n), off_t(at_));
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) throw std::runtime_error(std::string("write: ") + std::strerror(errno));
      c += done;
      n -= int(done);
      at_ += uint64_t(done);
    }
  }
  uint64_t tellp() override { return at_; }
  void seekp(uint64_t pos) override { at_ = pos; }

 private:
  int fd_;
  uint64_t at_ = 0;
};

}  // namespace

bool write_exr(int fd, const frame_buffer &f, std::string &error) {
  try {
    Imf::Header header(f.width, f.height);
    header.compression() = Imf::ZIP_COMPRESSION;
    // The file's rows run from the top down, as the frame's do.
    header.lineOrder() = Imf::INCREASING_Y;
    const char *colour_names[4] = {"R", "G", "B", "A"};
    for (const char *name : colour_names) header.channels().insert(name, Imf::Channel(Imf::HALF));
    header.channels().insert("Z", Imf::Channel(Imf::FLOAT));
    fd_stream stream(fd);
    Imf::OutputFile file(stream, header);
    // One row at a time, so the file costs a row of memory beside the frame.
    std::vector<Imath::half> colour(size_t(f.width) * 4);
    std::vector<float> depth(size_t(f.width));
    for (int y = 0; y < f.height; ++y) {
      for (int x = 0; x < f.width; ++x) {
        const float *p = f.colour_at(x, y);
        const float *z = f.depth_at(x, y);
        for (int k = 0; k < 4; ++k) colour[size_t(x) * 4 + k] = Imath::half(p ? p[k] : 0.0f);
        depth[size_t(x)] = z ? *z : 0.0f;
      }
      // The row's slices, placed at its line of the picture.
      Imf::FrameBuffer fb;
      const Imath::V2i origin(0, y);
      constexpr size_t h = sizeof(Imath::half);
      for (int k = 0; k < 4; ++k)
        fb.insert(colour_names[k], Imf::Slice::Make(Imf::HALF, colour.data() + k, origin, f.width, 1, 4 * h,
                                                    size_t(f.width) * 4 * h));
      fb.insert("Z", Imf::Slice::Make(Imf::FLOAT, depth.data(), origin, f.width, 1, sizeof(float),
                                      size_t(f.width) * sizeof(float)));
      file.setFrameBuffer(fb);
      file.writePixels(1);
    }
    return true;
  } catch (const std::exception &e) {
    error = std::string("OpenEXR: ") + e.what();
    return false;
  }
}

}  // namespace krender
