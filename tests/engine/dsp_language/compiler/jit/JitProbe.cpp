// A shared object that makes a host runtime and runs code it generated: the
// emitter links into a shared object the way it links into the plug-in.

#include "tests/engine/dsp_language/compiler/jit/JitProbe.h"

#include <asmjit/x86.h>

int ov_tamo_jit_probe (int input)
{
    asmjit::JitRuntime runtime;
    asmjit::CodeHolder code;

    if (code.init (runtime.environment()) != asmjit::kErrorOk)
        return -1;

    asmjit::x86::Compiler cc (&code);
    auto* f = cc.addFunc (asmjit::FuncSignatureT<int, int>());
    auto x = cc.newInt32 ("x");
    f->setArg (0, x);
    cc.add (x, 1);
    cc.ret (x);
    cc.endFunc();

    if (cc.finalize() != asmjit::kErrorOk)
        return -1;

    int (*compiled) (int) = nullptr;

    if (runtime.add (&compiled, &code) != asmjit::kErrorOk)
        return -1;

    const auto result = compiled (input);
    runtime.release (compiled);
    return result;
}
