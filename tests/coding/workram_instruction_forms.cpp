#include "tests/coding/workram_instruction_forms.h"

#include "varnlib/arm/arm_instruction_forms.h"

namespace varn::testing {

// The routine runs at 0x03000000, below 64 MiB, so the forms that differ only above run alike.
std::string ForeignInstructionForm(uint32_t word) {
  const ArmInstructionForm& form = ArmFormOf(word);
  if (RunsAsArchitecture(form)) return {};
  return std::string(form.name) + ": " + ArmTreatmentName(form.treatment) + ": " + form.why;
}

}  // namespace varn::testing
