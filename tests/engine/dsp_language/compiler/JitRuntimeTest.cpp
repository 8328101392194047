/*
 * Checks the probe's results, each one above its argument, and which class scopes own a runtime
 * for the host.
 */
#include "tests/engine/dsp_language/compiler/CompilerTestHelpers.h"
#include "tests/engine/dsp_language/compiler/jit/JitProbe.h"

#include <gtest/gtest.h>

using namespace tamo_test;

TEST (TamoJitRuntime, ASharedObjectMakesAndRunsCode)
{
    EXPECT_EQ (ov_tamo_jit_probe (41), 42);
    EXPECT_EQ (ov_tamo_jit_probe (-1), 0);
}

TEST (TamoJitRuntime, EachTopLevelClassHasItsOwnHostRuntime)
{
    GlobalScope g;
    ClassScope first (&g, {});
    ClassScope second (&g, {});
    ClassScope nested (&first, QualifiedId::fromString ("S"));

    ASSERT_NE (first.getRuntime(), nullptr);
    ASSERT_NE (second.getRuntime(), nullptr);
    EXPECT_NE (first.getRuntime(), second.getRuntime());
    // The parent decides: a scope inside another class has none, while both scopes directly under
    // the global one do.
    EXPECT_EQ (nested.getRuntime(), nullptr);
    EXPECT_EQ (first.getRuntime()->environment().arch(), asmjit::Environment::host().arch());
}
