#include "app/preview_form.h"

#include "app/page_preview.h"
#include "app/window_icon.h"

namespace kelvane {

TPreviewForm::TPreviewForm()
    : TForm("preview", 441, 620),
      PageImage(this, "PageImage", {8, 8, 425, 585}),
      Summary(this, "Summary", {8, 597, 425, 17}, "") {
  // Any size, the page zoomed to fit: the window starts within the screen at any scale.
  SetBorder(platform::BorderStyle::Sizeable);
  PageImage.SetAnchors({true, true, true, true});
  PageImage.SetProportional(true);
  Summary.SetAnchors({true, false, true, true});
  SetClosesOnEscape(true);
  SetFont(platform::TFont{"MS Sans Serif", 11});  // the main form's
  SetCaption("Kelvane - Page Preview");
  SetIcon(MakeWindowIcon(48));
}

void TPreviewForm::ShowPage(const PrintLayout& layout, const PrinterContext& printer,
                            varn::StripImage& image) {
  const PagePreview page = ComposePreview(layout, PreviewGeometry(layout, printer), image);
  const platform::TBounds& b = PageImage.Bounds();
  PageImage.SetPicture(PreviewPicture(page, b.width, b.height));
  Summary.SetCaption(PreviewSummary(page));
}

}  // namespace kelvane
