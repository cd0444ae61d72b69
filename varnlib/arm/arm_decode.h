// The step's decode, derived while compiling from the list of instruction forms
// (arm_instruction_forms.h): for every row (bits 27..20) and every value of bits 7..4 (a cell),
// which class of handler carries a word out, and, for the few cells that hold more than one
// class, the fixed bits that tell the classes apart. Nothing here is written by hand: a form
// added to the list changes the decode, and a form the handlers cannot carry stops the build.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "varnlib/arm/arm_instruction_forms.h"

namespace varn::arm_decode {

inline constexpr uint32_t kRowBits = 0x0FF00000;   // bits 27..20: the primary decode
inline constexpr uint32_t kCellBits = 0x000000F0;  // bits 7..4: the secondary decode
inline constexpr uint32_t kConditionBits = 0xF0000000;

constexpr uint32_t RowOf(uint32_t word) {
  return (word >> 20) & 0xFF;
}
constexpr uint32_t CellOf(uint32_t word) {
  return (word >> 4) & 15;
}

// A word of the cell's class when its bits under `mask` equal `value`.
struct ClassTest {
  uint32_t mask = 0;
  uint32_t value = 0;
  ArmFormClass formClass{};
  constexpr bool operator==(const ClassTest&) const = default;
};

// The words of one cell: the first test that matches names the class, else `otherwise`. The
// tests look only at bits outside the row and the cell, which every word of the cell shares.
struct CellDecode {
  static constexpr std::size_t kMaxTests = 4;
  std::array<ClassTest, kMaxTests> tests{};
  std::size_t count = 0;
  ArmFormClass otherwise{};
  constexpr bool operator==(const CellDecode&) const = default;

  constexpr ArmFormClass ClassOf(uint32_t word) const {
    for (std::size_t i = 0; i < count; ++i)
      if ((word & tests[i].mask) == tests[i].value) return tests[i].formClass;
    return otherwise;
  }
};

// A row's cells grouped by decode: group g decodes the values k of bits 7..4 with bit k of
// cells[g] set. A row whose cells all decode alike has one group and needs no secondary decode.
struct RowDecode {
  std::array<CellDecode, 16> decodes{};
  std::array<uint16_t, 16> cells{};
  std::size_t count = 0;
};

// Forms the dispatch never sees: condition NV returns before it.
constexpr bool Dispatched(const ArmInstructionForm& form) {
  return form.formClass != ArmFormClass::kNeverCondition;
}

// Every word matching `inner` matches `outer`.
constexpr bool Covers(uint32_t outerMask, uint32_t outerValue, uint32_t innerMask,
                      uint32_t innerValue) {
  return (outerMask & ~innerMask) == 0 && ((outerValue ^ innerValue) & outerMask) == 0;
}

// The decode reads fixed bits only. It may pass over a form selected by a relation between fields
// (`also`) because such a form only sharpens the treatment within its class: every form that a
// word with its fixed bits but not the relation can fall to, down to one that takes all such
// words, is of the same class.
consteval bool RelationsStayWithinTheirClass() {
  const auto& forms = kArmInstructionForms;
  for (std::size_t i = 0; i < forms.size(); ++i) {
    if (forms[i].also == nullptr || !Dispatched(forms[i])) continue;
    for (std::size_t j = i + 1; j < forms.size(); ++j) {
      const bool overlaps =
          ((forms[i].pattern ^ forms[j].pattern) & forms[i].mask & forms[j].mask) == 0;
      if (overlaps && forms[j].formClass != forms[i].formClass)
        throw "a form selected by a relation must fall to forms of its own class";
      if (forms[j].also == nullptr &&
          Covers(forms[j].mask, forms[j].pattern, forms[i].mask, forms[i].pattern))
        break;
    }
  }
  for (const ArmInstructionForm& form : forms)
    if (Dispatched(form) && (form.mask & kConditionBits) != 0)
      throw "only condition NV fixes condition bits";
  return true;
}
static_assert(RelationsStayWithinTheirClass());

constexpr CellDecode CellDecodeOf(uint32_t row, uint32_t cell) {
  constexpr uint32_t kCell = kRowBits | kCellBits;
  const uint32_t at = row << 20 | cell << 4;
  // The forms of the cell in list order, as tests on the bits beyond the cell, up to the first
  // form that fixes no such bit: it takes every word the earlier ones leave.
  std::array<ClassTest, kArmInstructionForms.size()> found{};
  std::size_t n = 0;
  CellDecode decode;
  bool closed = false;
  for (const ArmInstructionForm& form : kArmInstructionForms) {
    if (!Dispatched(form) || form.also != nullptr) continue;
    if (((form.pattern ^ at) & form.mask & kCell) != 0) continue;
    if ((form.mask & ~kCell) == 0) {
      decode.otherwise = form.formClass;
      closed = true;
      break;
    }
    found[n++] = {form.mask & ~kCell, form.pattern & ~kCell, form.formClass};
  }
  if (!closed) throw "a cell with words of no form";

  // From the back, drop the tests that cannot change the class: one of the class that every
  // later word gets anyway, and one whose words all match the next kept test of its class.
  std::array<ClassTest, kArmInstructionForms.size()> kept{};
  std::size_t k = 0;
  for (std::size_t i = n; i-- > 0;) {
    const ClassTest& t = found[i];
    if (k == 0 && t.formClass == decode.otherwise) continue;
    const ClassTest* next = k > 0 ? &kept[k - 1] : nullptr;
    if (next != nullptr && next->formClass == t.formClass &&
        Covers(next->mask, next->value, t.mask, t.value))
      continue;
    kept[k++] = t;
  }
  if (k > CellDecode::kMaxTests) throw "a cell with more classes than the decode holds";
  for (std::size_t i = 0; i < k; ++i) decode.tests[i] = kept[k - 1 - i];
  decode.count = k;
  return decode;
}

constexpr RowDecode RowDecodeOf(uint32_t row) {
  RowDecode grouped;
  for (uint32_t cell = 0; cell < 16; ++cell) {
    const CellDecode decode = CellDecodeOf(row, cell);
    std::size_t g = 0;
    while (g < grouped.count && !(grouped.decodes[g] == decode)) ++g;
    if (g == grouped.count) grouped.decodes[grouped.count++] = decode;
    grouped.cells[g] = static_cast<uint16_t>(grouped.cells[g] | (1u << cell));
  }
  // The group with most cells goes last: the secondary decode takes it without a test.
  std::size_t widest = 0;
  for (std::size_t g = 1; g < grouped.count; ++g)
    if (std::popcount(grouped.cells[g]) > std::popcount(grouped.cells[widest])) widest = g;
  std::swap(grouped.decodes[widest], grouped.decodes[grouped.count - 1]);
  std::swap(grouped.cells[widest], grouped.cells[grouped.count - 1]);
  return grouped;
}

// One constant evaluation per row keeps each within the compilers' step limits.
template <uint32_t Row>
inline constexpr RowDecode kRowDecode = RowDecodeOf(Row);

template <std::size_t... Rows>
constexpr std::array<const RowDecode*, 256> RowDecodes(std::index_sequence<Rows...>) {
  return {&kRowDecode<static_cast<uint32_t>(Rows)>...};
}

// Indexed by bits 27..20; what the step's dispatch table is built from.
inline constexpr std::array<const RowDecode*, 256> kRowDecodes =
    RowDecodes(std::make_index_sequence<256>{});

// The class of handler the step's dispatch runs `word` with.
constexpr ArmFormClass DecodedClass(uint32_t word) {
  if ((word & kConditionBits) == kConditionBits) return ArmFormClass::kNeverCondition;
  const RowDecode& row = *kRowDecodes[RowOf(word)];
  std::size_t g = 0;
  while (((row.cells[g] >> CellOf(word)) & 1) == 0) ++g;
  return row.decodes[g].ClassOf(word);
}

}  // namespace varn::arm_decode
