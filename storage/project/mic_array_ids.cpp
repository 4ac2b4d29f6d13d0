/*
 * Maps the four built-in array identifiers to their names through a constexpr table that is
 * searched linearly. Validity and both name lookups share findModel, so an id is valid exactly
 * when it has a table entry. validMicArrayIds returns a separate list in display order, ended by
 * 0.
 */
#include "storage/project/mic_array_ids.h"

#include <array>

namespace sonavirex::storage {
namespace {

struct Model {
    int32_t id;
    std::string_view name;
    std::u16string_view name16;
};

constexpr std::array<Model, 4> kModels = {{
    {kMicArrayKV16A, "KV16.A", u"KV16.A"},
    {kMicArrayKV32B, "KV32.B", u"KV32.B"},
    {kMicArrayKV32C, "KV32.C", u"KV32.C"},
    {kMicArrayKV64D, "KV64.D", u"KV64.D"},
}};

// The trailing 0 is a terminator, not a model, and isValidMicArrayId(0) is false because kModels
// has no 0 entry.
constexpr std::array<int32_t, 5> kValidIds = {kMicArrayKV32B, kMicArrayKV32C, kMicArrayKV16A,
                                              kMicArrayKV64D, 0};

const Model* findModel(int32_t id) {
    for (const Model& model : kModels) {
        if (model.id == id) {
            return &model;
        }
    }
    return nullptr;
}

} // namespace

std::span<const int32_t> validMicArrayIds() {
    return kValidIds;
}

bool isValidMicArrayId(int32_t id) {
    return findModel(id) != nullptr;
}

std::string_view modelName(int32_t id) {
    const Model* model = findModel(id);
    // An unknown id falls back to a string literal, which has static storage, so the returned view
    // stays valid.
    return model != nullptr ? model->name : "UNKNOWN";
}

std::u16string_view modelNameUtf16(int32_t id) {
    const Model* model = findModel(id);
    return model != nullptr ? model->name16 : u"UNKNOWN";
}

} // namespace sonavirex::storage
