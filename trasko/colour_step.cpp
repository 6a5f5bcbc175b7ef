// The colour step: an image whose rows are the input's float rows through the configuration's transform,
// handed out in the writer's own form (bytes or floats, straight or associated colour), a row at a time.
#include "colour_step.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "flib/access.h"
#include "flib/error.h"
#include "flib/exr.h"
#include "flib/image.h"
#include "formats.h"

namespace OCIO = colour::OCIO;

namespace {

using colour::alpha_form;

alpha_form form_of(int mode) {
  return mode == FL_ALPHA_STRAIGHT ? alpha_form::straight : alpha_form::associated;
}

// The picture of the wrapping image: reads the input in the order the writer reads the wrapper. Rows are
// asked for in order (every writer reads so); the input is read once, row by row, so memory is a row.
class colour_source : public fl_float_source {
 public:
  colour_source(fl_image *input, fl_image *owner, std::shared_ptr<const colour::row_transform> transform,
                alpha_form from, alpha_form to, int float_bits)
      : input_(input),
        owner_(owner),
        transform_(std::move(transform)),
        from_(from),
        to_(to),
        float_bits_(float_bits),
        convert_colour_(!(input->header.channels & FL_CH_NO_COLOUR)) {}
  ~colour_source() override { fl_image_close(input_); }

  int float_bits() const override { return float_bits_; }
  const std::vector<std::string> &notes() const override { return notes_; }

  int read(int y, float *rgba, float *depth) override {
    const int height = int(owner_->header.height);
    const bool top_first = owner_->image_flags & FL_IMG_TOP_FIRST;
    if (delivered_ == 0) {
      fl_image_set_flags(input_, FL_IMG_TOP_FIRST, top_first ? 1 : 0);
      // A half render's own halves go through the transform's table with no widening first.
      halves_ = convert_colour_ && fl_image_has_half_rows(input_);
      if (halves_) half_row_.resize(size_t(owner_->header.width) * 4);
    }
    if (y != (top_first ? delivered_ : height - 1 - delivered_)) return fl_set_error(FL_BAD_CALL);
    const int failed = halves_ ? fl_image_read_row_half(input_, rgba ? half_row_.data() : nullptr, depth, 1)
                               : fl_image_read_row_float(input_, rgba, depth);
    if (failed != 0) {
      const int e = fl_get_error();
      return e ? e : FL_INTERNAL;
    }
    ++delivered_;
    if (!rgba) return 0;
    if (halves_)
      transform_->apply(half_row_.data(), rgba, owner_->header.width, from_, to_);
    else if (convert_colour_)
      transform_->apply(rgba, owner_->header.width, from_, to_);
    return 0;
  }

  int read_integer(int y, float *rgba, float *depth, int bytes) override {
    if (int e = read(y, rgba, depth)) return e;
    // Rounded to nearest here: the row reader would otherwise cut 8-bit values from 16-bit ones.
    colour::quantise(rgba, size_t(owner_->header.width) * 4, bytes);
    return 0;
  }

 private:
  fl_image *input_;
  fl_image *owner_;
  std::shared_ptr<const colour::row_transform> transform_;
  alpha_form from_, to_;
  int float_bits_;
  bool convert_colour_;
  int delivered_ = 0;
  bool halves_ = false;
  std::vector<uint16_t> half_row_;
  std::vector<std::string> notes_;
};

void warn(const char *program, const std::string &text) {
  std::fprintf(stderr, "%s: %s\n", program, text.c_str());
}

}  // namespace

colour_step::colour_step(const trasko_settings &s, const char *program, std::string &problem) {
  try {
    config_ = colour::load_config(s.ocio_config.value_or(""),
                                  [&](const std::string &text) { warn(program, text); });
  } catch (const std::exception &e) {
    problem = e.what();
    return;
  }
  const OCIO::Config &config = *config_;
  using colour::name_kind;
  if (s.colour_from) {
    for (const std::string *name : {&*s.colour_from, &*s.colour_to}) {
      problem = colour::check_name(config, name_kind::colour_space, *name);
      if (!problem.empty()) return;
    }
    from_ = config.getCanonicalName(s.colour_from->c_str());
    to_ = config.getCanonicalName(s.colour_to->c_str());
  }
  if (s.display || s.view) {
    display_ = s.display.value_or(config.getDefaultDisplay());
    problem = colour::check_name(config, name_kind::display, display_);
    if (!problem.empty()) return;
    view_ = s.view.value_or(config.getDefaultView(display_.c_str()));
    problem = colour::check_name(config, name_kind::view, view_, display_);
  }
}

const colour::row_transform &colour_step::transform_from(const std::string &space) {
  auto &slot = transforms_[space];
  if (slot) return *slot;
  OCIO::ConstProcessorRcPtr processor;
  if (display_.empty()) {
    processor = config_->getProcessor(space.c_str(), to_.c_str());
  } else {
    // A conversion first (-cs), then the display transform from where it leads.
    auto group = OCIO::GroupTransform::Create();
    std::string start = space;
    if (!to_.empty()) {
      group->appendTransform(OCIO::ColorSpaceTransform::Create());
      auto cst = OCIO::DynamicPtrCast<OCIO::ColorSpaceTransform>(group->getTransform(0));
      cst->setSrc(space.c_str());
      cst->setDst(to_.c_str());
      start = to_;
    }
    auto dv = OCIO::DisplayViewTransform::Create();
    dv->setSrc(start.c_str());
    dv->setDisplay(display_.c_str());
    dv->setView(view_.c_str());
    group->appendTransform(dv);
    processor = config_->getProcessor(group);
  }
  slot = std::make_shared<const colour::row_transform>(processor);
  return *slot;
}

fl_image *colour_step::wrap(fl_image *input, const std::string &input_name, const format_row &row,
                            std::string &note) {
  if (fl_image_header(input) != 0) return nullptr;
  const int float_bits = fl_image_is_float(input);
  const uint32_t channels = input->header.channels;
  // The space of the input: the option's, else what the file or the configuration's rules say, else by kind.
  const colour::input_kind kind = (channels & FL_CH_NO_COLOUR) ? colour::input_kind::data
                                  : float_bits                 ? colour::input_kind::float_colour
                                                               : colour::input_kind::integer_colour;
  const fl_colour_note *says = fl_image_colour_note(input);
  const std::string file_says =
      says ? colour::file_space(*config_, says->space, says->chromaticities) : std::string();
  const std::string space = colour::input_space(*config_, from_, file_says, input_name, kind);
  std::shared_ptr<const colour::row_transform> transform;
  try {
    transform_from(space);
    transform = transforms_[space];
  } catch (const std::exception &e) {
    transforms_.erase(space);
    note = std::string("no colour transform from \"") + space + "\" (" + e.what() + ")";
    fl_set_error(FL_BAD_CALL);
    return nullptr;
  }
  note =
      "colour from " + space + " to " +
      (display_.empty() ? to_
                        : (to_.empty() ? "" : to_ + ", then ") + "display " + display_ + ", view " + view_);

  const alpha_form from = form_of(fl_image_get_alpha_mode(input));
  const alpha_form to = row.alpha == format_alpha::straight     ? alpha_form::straight
                        : row.alpha == format_alpha::associated ? alpha_form::associated
                                                                : from;
  static const uint8_t nothing = 0;
  auto *img = static_cast<fl_image *>(fl_open_object(new fl_image, fl_mem_name(&nothing, 1).c_str(), "r"));
  if (img == nullptr) return nullptr;
  img->header = input->header;
  // A float picture through a display transform is a review picture: 8 bits, as viewers show it.
  if (float_bits && !display_.empty()) img->header.bytes = 1;
  img->header.tiles = 1;
  img->header.compression = 0;
  for (const fl_image_field &f : input->fields)
    if (f.tag != FL_TAG_STRAIGHT) img->fields.push_back(f);
  if (to == alpha_form::straight) img->fields.push_back({FL_TAG_STRAIGHT, {1}});
  img->float_source =
      std::make_unique<colour_source>(input, img, transform, from, to, float_bits ? float_bits : 16);
  img->image_flags |= FL_IMG_HEADER | FL_IMG_READING;
  return img;
}
