#pragma once

// What the classes faust generates for the benchmark (-lang cpp -i -nvi
// -scn FaustDsp) take from outside: their base class, the metadata they
// declare and the user interface they build, an empty box for these kernels.

#ifndef FAUSTFLOAT
#define FAUSTFLOAT float
#endif

struct Meta
{
    virtual ~Meta() = default;
    virtual void declare (const char* key, const char* value) = 0;
};

struct UI
{
    virtual ~UI() = default;
    virtual void openVerticalBox (const char* label) = 0;
    virtual void closeBox() = 0;
};

/** Nothing to override: the generated classes are called by their own type. */
class FaustDsp
{
};
