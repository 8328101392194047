#pragma once

// The base classes that the C++ faust generates (without an architecture)
// derives from and calls: the processor, the sink of its metadata and the
// interface that receives its controls. Included, with the generated
// classes, inside the namespace that holds them.

#ifndef FAUSTFLOAT
 #define FAUSTFLOAT float
#endif

struct Soundfile;

class Meta
{
public:
    virtual ~Meta() = default;
    virtual void declare (const char* key, const char* value) = 0;
};

class UI
{
public:
    virtual ~UI() = default;

    virtual void openTabBox (const char*) {}
    virtual void openHorizontalBox (const char*) {}
    virtual void openVerticalBox (const char*) {}
    virtual void closeBox() {}

    virtual void addButton (const char*, FAUSTFLOAT*) {}
    virtual void addCheckButton (const char*, FAUSTFLOAT*) {}
    virtual void addVerticalSlider (const char*, FAUSTFLOAT*, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT) {}
    virtual void addHorizontalSlider (const char*, FAUSTFLOAT*, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT) {}
    virtual void addNumEntry (const char*, FAUSTFLOAT*, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT) {}
    virtual void addHorizontalBargraph (const char*, FAUSTFLOAT*, FAUSTFLOAT, FAUSTFLOAT) {}
    virtual void addVerticalBargraph (const char*, FAUSTFLOAT*, FAUSTFLOAT, FAUSTFLOAT) {}
    virtual void addSoundfile (const char*, const char*, Soundfile**) {}

    virtual void declare (FAUSTFLOAT*, const char*, const char*) {}
};

class dsp
{
public:
    virtual ~dsp() = default;

    virtual int getNumInputs() = 0;
    virtual int getNumOutputs() = 0;
    virtual void buildUserInterface (UI* ui) = 0;
    virtual int getSampleRate() = 0;
    virtual void init (int sampleRate) = 0;
    virtual void instanceInit (int sampleRate) = 0;
    virtual void instanceConstants (int sampleRate) = 0;
    virtual void instanceResetUserInterface() = 0;
    virtual void instanceClear() = 0;
    virtual dsp* clone() = 0;
    virtual void compute (int count, FAUSTFLOAT** inputs, FAUSTFLOAT** outputs) = 0;
};
