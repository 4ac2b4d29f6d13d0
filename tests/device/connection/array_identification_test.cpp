/*
 * Checks two gates against fixed tables: matchesArrayDevice takes the maker, product and serial
 * strings read from a device together with the rules of one array slot and says whether they fit,
 * and isArrayDescriptor looks only at the vendor and product ids of a descriptor. Each row of
 * idCases becomes one named test of the parameterised suite, and the last test runs on its own.
 */
#include "device/connection/array_identification.h"
#include "device/protocol/protocol_constants.h"
#include "device/usb_transport.h"

#include <gtest/gtest.h>

namespace sonavirex::device {
namespace {

using array::DeviceFamily;

// One row: the strings a device reported (any of them may be absent), the rules it is checked
// against, and the verdict matchesArrayDevice must give.
struct IdCase {
    const char* name;
    DeviceStrings strings;
    ArrayDeviceRules rules;
    bool match;
};

const std::string kMaker = kArrayMakerString;

// master16 and slave16 differ only in their second value, and the rows show it picks the serial
// suffix: "TMV0042#0" fits master16 but not slave16. single16 is the only 16-channel rule whose
// third value is 1, and it alone accepts a device with no serial, or with no strings at all.
std::vector<IdCase> idCases() {
    const ArrayDeviceRules master16{array::DeviceFamily::Channels16, 0, 2, kMaker};
    const ArrayDeviceRules slave16{array::DeviceFamily::Channels16, 1, 2, kMaker};
    const ArrayDeviceRules single16{array::DeviceFamily::Channels16, 0, 1, kMaker};
    const ArrayDeviceRules wide{array::DeviceFamily::Channels64, 0, 1, kMaker};
    return {
        {"MasterSerialInSlotZero", {kMaker, "Zenfo360", "TMV0042#0"}, master16, true},
        {"MasterSerialNotInSlotOne", {kMaker, "Zenfo360", "TMV0042#0"}, slave16, false},
        {"SlaveSerialInSlotOne", {kMaker, "Zenfo360", "TMV0042#1"}, slave16, true},
        {"ShortSerialIsRefusedNotOverread", {kMaker, "Zenfo360", "TMV004"}, master16, false},
        {"SerialOfNineWithoutHash", {kMaker, "Zenfo360", "TMV0042x0"}, master16, false},
        {"WrongPrefix", {kMaker, "Zenfo360", "XMV0042#0"}, master16, false},
        {"NoSerialSingleDevice", {kMaker, "Zenfo360", std::nullopt}, single16, true},
        {"NoSerialInAMultiDeviceArray", {kMaker, "Zenfo360", std::nullopt}, master16, false},
        {"NoStringsAtAllSingleDevice", {std::nullopt, std::nullopt, std::nullopt}, single16, true},
        {"OtherMaker", {"Someone", "Zenfo360", "TMV0042#0"}, master16, false},
        {"OtherProduct", {kMaker, "Zenfo361", "TMV0042#0"}, master16, false},
        {"CaseMatters", {kMaker, "zenfo360", "TMV0042#0"}, master16, false},
        {"WideSerial", {kMaker, "Zenfo360", "SX64R#0007"}, wide, true},
        {"WideArrayRefusesNarrowSerial", {kMaker, "Zenfo360", "TMV0042#0"}, wide, false},
        {"NarrowArrayRefusesWideSerial", {kMaker, "Zenfo360", "SX64R#0007"}, single16, false},
    };
}

class Identification : public testing::TestWithParam<IdCase> {};

TEST_P(Identification, FollowsTheRules) {
    EXPECT_EQ(matchesArrayDevice(GetParam().strings, GetParam().rules), GetParam().match);
}

// Each row's name becomes its test name, so names must stay unique and made of letters, digits and
// underscores, as googletest requires.
INSTANTIATE_TEST_SUITE_P(Devices, Identification, testing::ValuesIn(idCases()),
                         [](const testing::TestParamInfo<IdCase>& info) {
                             return info.param.name;
                         });

// isArrayDescriptor is given only the vendor and product ids, so a device can be refused before it
// is opened; changing just the product id is enough to refuse it.
TEST(Identification, DescriptorIdsAreCheckedBeforeOpening) {
    UsbDeviceDescriptor d;
    d.vendor_id = kArrayVendorId;
    d.product_id = kArrayProductId;
    EXPECT_TRUE(isArrayDescriptor(d));
    d.product_id = 0x0482;
    EXPECT_FALSE(isArrayDescriptor(d));
}

} // namespace
} // namespace sonavirex::device
