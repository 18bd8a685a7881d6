#include "libs/kelvora-bambu/catalog.hpp"

#include <gtest/gtest.h>

using namespace kelvora_bambu::bambu;

TEST(Catalog, NamesCapabilitiesAndSerialPrefixes)
{
    EXPECT_EQ(catalog::model_name("N1"), "A1 mini");
    EXPECT_EQ(catalog::model_name("BL-P001"), "X1C");
    EXPECT_EQ(catalog::model_name("n1"), "n1");
    EXPECT_EQ(catalog::model_name("Z9"), "Z9");

    EXPECT_TRUE(catalog::model_capabilities("C12").chamber);
    EXPECT_TRUE(catalog::model_capabilities("P1S").chamber); // a name spelled as such
    EXPECT_FALSE(catalog::model_capabilities("C11").chamber);
    EXPECT_FALSE(catalog::model_capabilities("Z9").chamber);

    EXPECT_EQ(catalog::model_code_from_serial("01S00C123456"), "C11");
    EXPECT_EQ(catalog::model_code_from_serial("01P00A123456789"), "C12");
    EXPECT_EQ(catalog::model_code_from_serial("01"), std::nullopt);
    EXPECT_EQ(catalog::model_code_from_serial("ZZZ123"), std::nullopt);
}
