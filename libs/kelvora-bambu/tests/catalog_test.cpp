/*
 * Checks the model catalog's lookups: code to name, code to capabilities, and serial to code. A
 * table covers the known models in one loop, and the checks after it cover what the lookups do
 * with codes and serials they do not know.
 */
#include "libs/kelvora-bambu/catalog.hpp"

#include <gtest/gtest.h>

using namespace kelvora_bambu::bambu;

TEST(Catalog, NamesCapabilitiesAndSerialPrefixes)
{
    struct Model {
        char const* code;
        char const* name;
        char const* serial; // a serial of the model; empty: none maps to it
        bool chamber;
    };
    for (auto const& model : { Model { "BL-P001", "X1C", "00M09A123456", true },
             Model { "BL-P002", "X1", "", true }, Model { "C11", "P1P", "01S00C123456", false },
             Model { "C12", "P1S", "01P00A123456", true }, Model { "C13", "X1E", "03W00X123456", true },
             Model { "N1", "A1 mini", "0300AA123456", false }, Model { "N2S", "A1", "0390AB123456", false },
             Model { "O1D", "H2D", "0940AC123456", true }, Model { "O1S", "H2S", "0930AD123456", true } }) {
        EXPECT_EQ(catalog::model_name(model.code), model.name);
        EXPECT_EQ(catalog::model_capabilities(model.code).chamber, model.chamber) << model.code;
        // A model with an empty serial here skips the reverse lookup.
        if (*model.serial) {
            EXPECT_EQ(catalog::model_code_from_serial(model.serial), model.code) << model.serial;
        }
    }
    // Unknown codes come back unchanged as their own name. The lookup is case-sensitive: "N1" is
    // the A1 mini, but "n1" is unknown.
    EXPECT_EQ(catalog::model_name("n1"), "n1");
    EXPECT_EQ(catalog::model_name("Z9"), "Z9");

    EXPECT_TRUE(catalog::model_capabilities("C12").chamber);
    EXPECT_TRUE(catalog::model_capabilities("P1S").chamber); // a name spelled as such
    EXPECT_FALSE(catalog::model_capabilities("C11").chamber);
    EXPECT_FALSE(catalog::model_capabilities("Z9").chamber);

    EXPECT_EQ(catalog::model_code_from_serial("01S00C123456"), "C11");
    // Fifteen characters here against twelve in the table: the prefix decides, not the length.
    EXPECT_EQ(catalog::model_code_from_serial("01P00A123456789"), "C12");
    // A serial too short to hold a prefix gives nothing, just as an unknown prefix does.
    EXPECT_EQ(catalog::model_code_from_serial("01"), std::nullopt);
    EXPECT_EQ(catalog::model_code_from_serial("ZZZ123"), std::nullopt);
}
