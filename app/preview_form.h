// The page preview's window: the composed page scaled down (page_preview.h), and a line
// saying what is on it.
#pragma once

#include "app/print_layout.h"
#include "app/printer_context.h"
#include "platform/controls/form.h"
#include "varnlib/strip/strip_image.h"

namespace kelvane {

class TPreviewForm : public platform::TForm {
 public:
  TPreviewForm();
  platform::TImage PageImage;
  platform::TLabel Summary;

  // Shows the page layout would print on printer, composed with image.
  void ShowPage(const PrintLayout& layout, const PrinterContext& printer, varn::StripImage& image);
};

}  // namespace kelvane
