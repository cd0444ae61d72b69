#include "app/varn_print.h"

#include <string>

#include "app/layout_file.h"
#include "app/print_job.h"
#include "app/printer_setup.h"
#include "app/window_icon.h"
#include "platform/controls/display_text.h"
#include "platform/print/file_lock.h"
#include "varnlib/strip/strip_image.h"

namespace kelvane {

using platform::ComboStyle;
using platform::TObject;

const char kAboutText[] =
    "Kelvane V1.3\n"
    "\n"
    "Prints Nintendo e-Reader dot-code strips: up to twelve cards on one page, each with a\n"
    "top and a bottom strip and a text, at 300, 600 or 1200 DPI.\n"
    "Strip files may be card binaries, raw strips or strip bitmaps.\n"
    "\n"
    "Version 1.3.0";
const char kClearLayoutQuestion[] = "Are you sure you want to clear the layout";
const char kWindowCaption[] = "Kelvane";
const char kLayoutNameTooLongMessage[] =
    "The chosen layout file name is longer than 259 bytes.\n\nPlease choose a shorter name or "
    "folder.";
const char kStripNameTooLongMessage[] =
    "The chosen strip file name is longer than 255 bytes, which a layout cannot hold.\n\n"
    "Please choose a shorter name or folder.";

Tmorvex* morvex = nullptr;

namespace {

// Filter lists: name, patterns, ..., ended by an empty string.
constexpr char kStripFilter[] = "Nintendo eReader Dotcodes\0*.raw;*.bin;*.bmp\0All Files\0*.*\0";
constexpr char kLayoutFilter[] = "Nintendo eReader Dotcode layout\0*.dcl\0All Files\0*.*\0";

const platform::TFont kFormFont{"MS Sans Serif", 11};
const platform::TFont kCaptionFont{"@Batang", 11};
const platform::TFont kLogFont{"Courier", 13};

// Sets updatingControls for the lifetime of the guard, so that the check box handlers know
// the program is writing the controls.
class UpdatingControls {
 public:
  explicit UpdatingControls(PrintLayout& layout) : layout_(layout) {
    layout_.updatingControls = true;
  }
  ~UpdatingControls() { layout_.updatingControls = false; }
  UpdatingControls(const UpdatingControls&) = delete;
  UpdatingControls& operator=(const UpdatingControls&) = delete;

 private:
  PrintLayout& layout_;
};

// A control's text into a layout field: never more than the field's 255 bytes, and never cut
// inside a character.
void Store(char (&field)[kFieldSize], const std::string& text) {
  SetCardField(field, platform::CutToBytes(text, kFieldSize - 1));
}

// After a file dialog returned no name: tells the user when that was a name too long for
// its buffer rather than a cancel.
void SayIfNameTooLong(const char* message) {
  if (platform::CommDlgExtendedError() == platform::FNERR_BUFFERTOOSMALL)
    platform::MessageBoxA(nullptr, message, kWindowCaption,
                          platform::MB_OK | platform::MB_ICONWARNING);
}

template <class Handler>
platform::TNotifyEvent Bind(Tmorvex* form, Handler handler) {
  return [form, handler](TObject* sender) { (form->*handler)(sender); };
}

}  // namespace

Tmorvex::Tmorvex()
    : TForm("morvex", 433, 363),
      PrintPreview(this, "PrintPreview", {0, 0, 433, 297}),
      Card2Label(&PrintPreview, "Card2Label", {8, 16, 12, 110}, CardLabels[1]),
      Card1Label(&PrintPreview, "Card1Label", {224, 16, 12, 110}, CardLabels[0]),
      Card2Print(&PrintPreview, "Card2Print", {56, 136, 105, 17}, "Print This Card"),
      Card1Print(&PrintPreview, "Card1Print", {272, 136, 105, 17}, "Print This Card"),
      Card2File1(this, "Card2File1", {16, 8, 177, 21}),
      Card2Button1(this, "Card2Button1", {192, 8, 17, 25}, "..."),
      Card2Text(this, "Card2Text", {16, 32, 193, 81}),
      Card2File2(this, "Card2File2", {16, 112, 177, 21}),
      Card2Button2(this, "Card2Button2", {192, 112, 17, 25}, "..."),
      Card1File1(this, "Card1File1", {232, 8, 177, 21}),
      Card1Button1(this, "Card1Button1", {408, 8, 17, 25}, "..."),
      Card1Text(this, "Card1Text", {232, 32, 193, 81}),
      Card1File2(this, "Card1File2", {232, 112, 177, 21}),
      Card1Button2(this, "Card1Button2", {408, 112, 17, 25}, "..."),
      printLog(this, "printLog", {0, 162, 433, 133}),
      PrintSetup(this, "PrintSetup", {8, 304, 89, 25}, "Setup Printer"),
      ClearLayout(this, "ClearLayout", {104, 304, 97, 25}, "Clear Layout"),
      LoadLayout(this, "LoadLayout", {208, 304, 105, 25}, "Load Layout"),
      SaveLayout(this, "SaveLayout", {320, 304, 105, 25}, "Save Layout"),
      cbDPI(this, "cbDPI", {8, 336, 89, 21}, ComboStyle::DropDownList),
      cbDotCode(this, "cbDotCode", {104, 336, 137, 21}, ComboStyle::DropDownList),
      About(this, "About", {248, 336, 65, 25}, "About"),
      Print(this, "Print", {320, 336, 105, 25}, "Print") {
  SetBorder(platform::BorderStyle::Single);
  SetMaximizeBox(false);
  SetFont(kFormFont);
  SetCaption("morvex");
  SetIcon(MakeWindowIcon(48));

  for (platform::TLabel* label : {&Card1Label, &Card2Label}) {
    label->SetFont(kCaptionFont);
    label->SetWordWrap(true);
  }
  for (platform::TCheckBox* box : {&Card1Print, &Card2Print}) box->SetChecked(true);

  struct Field {
    platform::TCustomEdit* control;
    const char* hint;
  };
  for (const Field& f :
       {Field{&Card2File1, "Top Dotcode - Card 2"}, Field{&Card2Text, "Card 2 Text"},
        Field{&Card2File2, "Bottom Dotcode - Card 2"}, Field{&Card1File1, "Top Dotcode - Card 1"},
        Field{&Card1Text, "Card 1 Text"}, Field{&Card1File2, "Bottom Dotcode - Card 1"}}) {
    f.control->SetHint(f.hint);
    f.control->SetShowHint(true);
    f.control->SetMaxLength(kFieldSize - 1);
  }
  for (platform::TMemo* memo : {&Card1Text, &Card2Text, &printLog}) {
    memo->SetVerticalScrollBar(true);
    memo->SetMaxLength(kFieldSize - 1);
  }
  printLog.SetShowHint(true);
  printLog.SetFont(kLogFont);
  printLog.SetTabStop(false);

  cbDPI.SetItems({"300 DPI", "600 DPI", "1200 DPI"});
  cbDPI.SetItemIndex(0);
  cbDotCode.SetItems({"Dotcodes 1 & 2", "Dotcodes 3 & 4", "Dotcodes 5 & 6", "Dotcodes 7 & 8",
                      "Dotcodes 9 & 10", "Dotcodes 11 & 12", "Test Printer Settings"});
  cbDotCode.SetItemIndex(0);

  OnCreate = Bind(this, &Tmorvex::FormCreate);
  OnDestroy = Bind(this, &Tmorvex::FormDestroy);
  cbDotCode.OnChange = Bind(this, &Tmorvex::cbDotCodeChange);
  cbDPI.OnChange = Bind(this, &Tmorvex::cbDPIChange);
  Card1File1.OnChange = Bind(this, &Tmorvex::Card1File1Change);
  Card1File2.OnChange = Bind(this, &Tmorvex::Card1File2Change);
  Card1Text.OnChange = Bind(this, &Tmorvex::Card1TextChange);
  Card2File1.OnChange = Bind(this, &Tmorvex::Card2File1Change);
  Card2File2.OnChange = Bind(this, &Tmorvex::Card2File2Change);
  Card2Text.OnChange = Bind(this, &Tmorvex::Card2TextChange);
  Card1Button1.OnClick = Bind(this, &Tmorvex::Card1Button1Click);
  Card1Button2.OnClick = Bind(this, &Tmorvex::Card1Button2Click);
  Card2Button1.OnClick = Bind(this, &Tmorvex::Card2Button1Click);
  Card2Button2.OnClick = Bind(this, &Tmorvex::Card2Button2Click);
  Card1Print.OnClick = Bind(this, &Tmorvex::Card1PrintClick);
  Card2Print.OnClick = Bind(this, &Tmorvex::Card2PrintClick);
  About.OnClick = Bind(this, &Tmorvex::AboutClick);
  ClearLayout.OnClick = Bind(this, &Tmorvex::ClearLayoutClick);
  SaveLayout.OnClick = Bind(this, &Tmorvex::SaveLayoutClick);
  LoadLayout.OnClick = Bind(this, &Tmorvex::LoadLayoutClick);
  PrintSetup.OnClick = Bind(this, &Tmorvex::PrintSetupClick);
  Print.OnClick = Bind(this, &Tmorvex::PrintClick);
}

Tmorvex::~Tmorvex() {
  ReleasePrinter(printer);  // in case the form goes without FormDestroy
}

void Tmorvex::FormCreate(TObject*) {
  printer.printDlg = platform::PRINTDLGA{};
  printer.printDlg.dialog = platform::CurrentPrintDialog();
  if (ChoosePrinter(printer, true) != kPrinterHeld) {
    printLog.SetText(kNoDefaultPrinterMessage);
  } else {
    printLog.SetText(PrinterInfoText(printer));
  }
  printer.docInfo = platform::DOCINFOA{20, nullptr, nullptr, nullptr, 0};

  stripDialog = platform::OPENFILENAMEA{};
  stripDialog.lpstrFilter = kStripFilter;
  stripDialog.nMaxFile = kFieldSize;
  stripDialog.lpstrDefExt = "raw";
  layoutDialog = platform::OPENFILENAMEA{};
  layoutDialog.lpstrFilter = kLayoutFilter;
  layoutDialog.lpstrFile = layoutFileName;
  layoutDialog.nMaxFile = kLayoutNameSize;
  layoutDialog.lpstrDefExt = "dcl";

  SetCaption(kWindowCaption);
  layout.printDpi = 300;
  varn::InitStripImage(varn::SharedStripImage());
}

void Tmorvex::FormDestroy(TObject*) {
  ReleasePrinter(printer);
}

void Tmorvex::ShowCards(bool withLabels) {
  const int p = layout.selectedPair;
  const CardSlot& one = layout.cards[2 * p];
  const CardSlot& two = layout.cards[2 * p + 1];
  // Each SetText runs the control's change handler, which stores the same value back.
  Card1File1.SetText(one.topFile);
  Card1File2.SetText(one.bottomFile);
  Card1Text.SetText(one.cardText);
  Card2File1.SetText(two.topFile);
  Card2File2.SetText(two.bottomFile);
  Card2Text.SetText(two.cardText);
  if (withLabels) {
    Card1Label.SetCaption(CardLabels[2 * p]);
    Card2Label.SetCaption(CardLabels[2 * p + 1]);
  }
  Card1Print.SetChecked(one.printFlag != 0);
  Card2Print.SetChecked(two.printFlag != 0);
}

void Tmorvex::cbDotCodeChange(TObject*) {
  const int i = cbDotCode.ItemIndex();
  if (i < 0) return;  // no entry chosen: the pair shown stays
  UpdatingControls updating(layout);
  const bool test = i >= kPairCount;
  layout.selectedPair = test ? 0 : i;
  layout.testMode = test;
  for (platform::TControl* c : std::initializer_list<platform::TControl*>{
           &Card1File2, &Card2File2, &Card1Text, &Card2Text, &Card1Button2, &Card2Button2})
    c->SetVisible(!test);
  ShowCards(true);
}

void Tmorvex::cbDPIChange(TObject*) {
  switch (cbDPI.ItemIndex()) {
    case 0:
      layout.printDpi = 300;
      break;
    case 1:
      layout.printDpi = 600;
      break;
    default:
      layout.printDpi = 1200;
      break;
  }
}

void Tmorvex::Card1File1Change(TObject*) {
  Store(Card1Slot().topFile, Card1File1.Text());
}
void Tmorvex::Card1File2Change(TObject*) {
  Store(Card1Slot().bottomFile, Card1File2.Text());
}
// A text the program writes into its box is the layout's own: stored as it was (a loaded text
// may break lines with LF alone); only the user's typing stores the box's CR LF text.
void Tmorvex::Card1TextChange(TObject*) {
  if (!layout.updatingControls) Store(Card1Slot().cardText, Card1Text.Text());
}
void Tmorvex::Card2File1Change(TObject*) {
  Store(Card2Slot().topFile, Card2File1.Text());
}
void Tmorvex::Card2File2Change(TObject*) {
  Store(Card2Slot().bottomFile, Card2File2.Text());
}
void Tmorvex::Card2TextChange(TObject*) {
  if (!layout.updatingControls) Store(Card2Slot().cardText, Card2Text.Text());
}

void Tmorvex::ChooseStripFile(char (&field)[kFieldSize], platform::TEdit& edit) {
  // The field's present name is the dialog's initial one; the dialog writes the chosen path
  // into the field itself, and refuses one longer than its 255 bytes.
  stripDialog.lpstrFile = field;
  stripDialog.nMaxFile = kFieldSize;
  if (platform::GetOpenFileNameA(&stripDialog)) {
    edit.SetText(field);
  } else {
    SayIfNameTooLong(kStripNameTooLongMessage);
  }
}

void Tmorvex::Card1Button1Click(TObject*) {
  ChooseStripFile(Card1Slot().topFile, Card1File1);
}
void Tmorvex::Card1Button2Click(TObject*) {
  ChooseStripFile(Card1Slot().bottomFile, Card1File2);
}
void Tmorvex::Card2Button1Click(TObject*) {
  ChooseStripFile(Card2Slot().topFile, Card2File1);
}
void Tmorvex::Card2Button2Click(TObject*) {
  ChooseStripFile(Card2Slot().bottomFile, Card2File2);
}

// The handlers flip the stored flag rather than read the box: a program write of the box
// must never change a flag.
void Tmorvex::Card1PrintClick(TObject*) {
  if (!layout.updatingControls) Card1Slot().printFlag ^= 1;
}
void Tmorvex::Card2PrintClick(TObject*) {
  if (!layout.updatingControls) Card2Slot().printFlag ^= 1;
}

void Tmorvex::AboutClick(TObject*) {
  platform::MessageBoxA(nullptr, kAboutText, kWindowCaption, platform::MB_OK);
}

void Tmorvex::ClearLayoutClick(TObject*) {
  // Only an explicit OK clears: a box that could not be shown counts as Cancel.
  if (platform::MessageBoxA(nullptr, kClearLayoutQuestion, kWindowCaption,
                            platform::MB_OKCANCEL | platform::MB_ICONWARNING) != platform::IDOK)
    return;
  ClearCards(layout);
  UpdatingControls updating(layout);
  for (platform::TCustomEdit* c : std::initializer_list<platform::TCustomEdit*>{
           &Card1File1, &Card1File2, &Card1Text, &Card2File1, &Card2File2, &Card2Text})
    c->SetText("");
  Card1Print.SetChecked(true);
  Card2Print.SetChecked(true);
}

void Tmorvex::SaveLayoutClick(TObject*) {
  if (!platform::GetSaveFileNameA(&layoutDialog)) {
    SayIfNameTooLong(kLayoutNameTooLongMessage);
    return;
  }
  std::string error;
  // The same lock as the tool's edits, so a save and a `layout set` never lose each other.
  platform::ExclusiveFileLock lock;
  if (!lock.Lock(layoutFileName, error) || !SaveLayoutFile(layout, layoutFileName, error)) {
    platform::MessageBoxA(nullptr, error.c_str(), kWindowCaption,
                          platform::MB_OK | platform::MB_ICONERROR);
    return;
  }
  // Relative strip names now count from the new folder: show them as they are held.
  UpdatingControls updating(layout);
  ShowCards(false);
}

void Tmorvex::LoadLayoutClick(TObject*) {
  if (!platform::GetOpenFileNameA(&layoutDialog)) {
    SayIfNameTooLong(kLayoutNameTooLongMessage);
    return;
  }
  OpenLayoutFile(layoutFileName);
}

void Tmorvex::OpenLayoutFile(const std::string& path) {
  // A name too long for the dialog's buffer is loaded all the same; the dialog then starts
  // from its last folder.
  if (path.c_str() != layoutFileName && path.size() < sizeof layoutFileName) {
    path.copy(layoutFileName, path.size());
    layoutFileName[path.size()] = '\0';
  }
  switch (LoadLayoutFile(layout, path)) {
    case LayoutLoadResult::Loaded:
      break;
    case LayoutLoadResult::CannotOpen: {
      const std::string text = "Could not open " + path;
      platform::MessageBoxA(nullptr, text.c_str(), kWindowCaption,
                            platform::MB_OK | platform::MB_ICONERROR);
      return;
    }
    case LayoutLoadResult::NewerVersion:
      platform::MessageBoxA(nullptr, kNewerVersionMessage, kWindowCaption, platform::MB_OK);
      return;
    case LayoutLoadResult::NotALayout:
      platform::MessageBoxA(nullptr, kInvalidLayoutMessage, kWindowCaption, platform::MB_OK);
      return;
  }
  UpdatingControls updating(layout);
  ShowCards(false);
}

void Tmorvex::PrintSetupClick(TObject*) {
  if (ChoosePrinter(printer, false) == kPrinterHeld) {
    printLog.SetText(PrinterInfoText(printer));
  } else if (!printer.printDlg.error.empty()) {
    // The dialog was confirmed but the printer could not be opened: say so, since no printer
    // is held any more.
    const std::string text = "The printer could not be set up:\n" + printer.printDlg.error;
    platform::MessageBoxA(nullptr, text.c_str(), kWindowCaption,
                          platform::MB_OK | platform::MB_ICONERROR);
  }
}

void Tmorvex::PrintClick(TObject*) {
  const PrintReport report = RunPrintJob(layout, printer, varn::SharedStripImage());
  switch (report.status) {
    case PrintReport::Status::Printed:
      break;
    case PrintReport::Status::NoPrinter:
      platform::MessageBoxA(nullptr, kPrinterNotReadyMessage, kWindowCaption,
                            platform::MB_OK | platform::MB_ICONWARNING);
      break;
    case PrintReport::Status::BadResolution:
    case PrintReport::Status::DeviceFailed: {
      const std::string text = "The page could not be printed:\n" + report.deviceError;
      platform::MessageBoxA(nullptr, text.c_str(), kWindowCaption,
                            platform::MB_OK | platform::MB_ICONERROR);
      break;
    }
  }
}

}  // namespace kelvane
