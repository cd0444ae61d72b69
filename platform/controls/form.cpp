/*
 * Carries out closing, showing and Tab navigation for forms, and the application object that owns
 * the main form. TApplication records itself in a file-level pointer that CurrentApplication
 * returns, and forms reach the window system through it when they are shown or closed. CreateForm
 * hands the new form to Create, which runs OnCreate and marks the form created. Run then drives
 * the window system's loop and destroys the form afterwards, running OnDestroy only for a form
 * whose OnCreate finished and sending its exceptions to the window system's display.
 */
#include "platform/controls/form.h"

#include <algorithm>
#include <exception>

namespace platform {
namespace {

// Cleared by the destructor only while it still points at that application, so a newer application
// stays current.
TApplication* gApplication = nullptr;

// Depth first, each parent pushed before its children, descending into every TWinControl child.
void Collect(const TWinControl& parent, std::vector<TControl*>& out) {
  for (TControl* child : parent.Children()) {
    out.push_back(child);
    if (const auto* holder = dynamic_cast<const TWinControl*>(child)) Collect(*holder, out);
  }
}

}  // namespace

TForm::TForm(std::string name, int clientWidth, int clientHeight)
    : TWinControl(nullptr, std::move(name), {0, 0, clientWidth, clientHeight}) {}

TForm::~TForm() = default;

void TForm::SetCaption(std::string caption) {
  caption_ = std::move(caption);
  Changed(ControlProperty::Caption);
}

void TMenuItem::UserClick() {
  if (enabled) RunHandler(OnClick, this);
}

bool TForm::UserClose() {
  // Starts true, so a form without OnCloseQuery always closes.
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  if (!canClose) return false;
  const bool wasShowing = showing_;
  showing_ = false;
  // HideForm is called only for a form that was showing, so closing it twice reaches the window
  // system once.
  if (wasShowing) {
    if (TApplication* application = CurrentApplication()) application->Windows().HideForm(*this);
  }
  return true;
}

void TForm::Show() {
  showing_ = true;
  if (TApplication* application = CurrentApplication()) application->Windows().ShowForm(*this);
}

std::vector<TControl*> TForm::AllControls() const {
  std::vector<TControl*> all;
  Collect(*this, all);
  return all;
}

std::vector<TControl*> TForm::TabOrder() const {
  // A set order is returned as it stands; hidden controls are skipped later by NextTabStop.
  if (!tabOrder_.empty()) return tabOrder_;
  std::vector<TControl*> order;
  for (TControl* c : AllControls()) {
    // Panels and labels take no input; the rest do unless they are no tab stop.
    if (dynamic_cast<TWinControl*>(c) || dynamic_cast<TLabel*>(c) || !c->TabStop()) continue;
    order.push_back(c);
  }
  return order;
}

TControl* TForm::NextTabStop(const TControl* from, bool forward,
                             const std::function<bool(const TControl&)>& shown) const {
  const std::vector<TControl*> order = TabOrder();
  const auto n = static_cast<long>(order.size());
  long at = -1;
  for (long i = 0; i < n; ++i)
    if (order[static_cast<size_t>(i)] == from) at = i;
  if (at < 0 && from) {
    // A control outside the order (one clicked, as printLog): from where it was made.
    const std::vector<TControl*> all = AllControls();
    const auto place = [&](const TControl* c) { return std::find(all.begin(), all.end(), c); };
    // Index after the last order entry made before from. Example: order a, b, c with from made
    // between a and b gives before 1; forward then starts at 0 and lands on b, backward starts at
    // 1 and lands on a.
    long before = 0;
    for (long i = 0; i < n; ++i)
      if (place(order[static_cast<size_t>(i)]) < place(from)) before = i + 1;
    at = forward ? before - 1 : before;
  } else if (at < 0) {
    // A null from: forward starts at -1 so the first step gives 0; backward starts at n so it
    // gives n - 1.
    at = forward ? -1 : n;
  }
  // Each entry is tried at most once; with an empty order the loop never runs, so there is no
  // modulo by zero.
  for (long step = 1; step <= n; ++step) {
    // The double modulo keeps the index non-negative: at 0 going back in three entries gives (-1 %
    // 3 + 3) % 3 = 2.
    const long i = ((at + (forward ? step : -step)) % n + n) % n;
    TControl* c = order[static_cast<size_t>(i)];
    if (shown(*c)) return c;
  }
  return nullptr;
}

TApplication* CurrentApplication() {
  return gApplication;
}

TApplication::TApplication(WindowSystem& windows) : windows_(windows) {
  gApplication = this;
}

TApplication::~TApplication() {
  DestroyForm();
  if (gApplication == this) gApplication = nullptr;
}

void TApplication::Create() {
  // An exception from OnCreate leaves the form half made: it is dropped without OnDestroy
  // and the exception goes on to the caller.
  try {
    if (form_->OnCreate) form_->OnCreate(form_.get());
  } catch (...) {
    form_.reset();
    if (clearReference_) clearReference_();
    clearReference_ = nullptr;
    throw;
  }
  // Set only after OnCreate returns, so DestroyForm runs OnDestroy only for a form that was fully
  // created.
  form_->created_ = true;
}

void TApplication::Run() {
  if (!form_) return;
  form_->showing_ = true;
  windows_.Run(*form_);
  form_->showing_ = false;
  DestroyForm();
}

void TApplication::DestroyForm() {
  if (!form_) return;
  // form_ is emptied first, so a DestroyForm reached again during OnDestroy returns at once; the
  // form itself is destroyed when this local goes out of scope, after OnDestroy.
  std::unique_ptr<TForm> form = std::move(form_);
  if (clearReference_) clearReference_();
  clearReference_ = nullptr;
  if (!form->created_ || !form->OnDestroy) return;
  try {
    form->OnDestroy(form.get());
  } catch (const std::exception& e) {
    windows_.ShowException(e.what());
  } catch (...) {
    windows_.ShowException("");
  }
}

void TApplication::ShowException(const Exception& e) {
  windows_.ShowException(e.what());
}

}  // namespace platform
