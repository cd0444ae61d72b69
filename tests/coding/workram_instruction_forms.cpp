#include "tests/coding/workram_instruction_forms.h"

#include "varnlib/arm/arm_instruction_forms.h"

namespace kelvane_test {

// The routine runs at 0x03000000, below 64 MiB, so the forms that differ only above run alike.
std::string ForeignInstructionForm(uint32_t word) {
  const varn::ArmInstructionForm& form = varn::ArmFormOf(word);
  if (varn::RunsAsArchitecture(form)) return {};
  return std::string(form.name) + ": " + varn::ArmTreatmentName(form.treatment) + ": " + form.why;
}

}  // namespace kelvane_test
