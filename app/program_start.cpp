#include "app/program_start.h"

#include "app/varn_print.h"

namespace kelvane {

int RunWindowProgram(platform::WindowSystem& windows, const std::string& layoutPath) {
  platform::TApplication application(windows);
  try {
    application.Initialize();
    application.CreateForm(morvex);
    if (!layoutPath.empty()) morvex->OpenLayoutFile(layoutPath);
    application.Run();
  } catch (const platform::Exception& e) {
    application.ShowException(e);
  } catch (...) {
    // Anything else is shown as the library's exception with an empty message.
    application.ShowException(platform::Exception(""));
  }
  return 0;
}

}  // namespace kelvane
