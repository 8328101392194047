// The source a container exports: the small writers, the exact class text
// of an empty chain, the alias definitions and the parameter function of a
// network with macros and modulation, the files, and networks whose ids,
// texts or formulas must not become code.

#include "engine/core/processors/ProcessorState.h"
#include "engine/core/services/MessageWindow.h"
#include "engine/node_graph/CodeExport.h"
#include "engine/script_processors/modules/JavascriptSynthesiser.h"
#include "tests/ScopedSmallDisk.h"
#include "tests/engine/node_graph/NetworkRig.h"

#include <sys/stat.h>
#include <unistd.h>

namespace orva::test
{
namespace exporttest
{

namespace ex = nodeloom::CodeExport;

// Adds one parameter with its connections to the container's tree. A ValueTree is a handle to
// shared data, so the caller's tree changes too; the return value is there for nesting and
// chaining. Parameters keep the order of the calls.
juce::ValueTree macroOf (juce::ValueTree container, const juce::String& id, double min, double max, double value,
                         std::initializer_list<juce::ValueTree> connections = {})
{
    juce::ValueTree p (ids::Parameter), list (ids::Connections);
    p.setProperty (ids::ID, id, nullptr);
    p.setProperty (ids::MinValue, min, nullptr);
    p.setProperty (ids::MaxValue, max, nullptr);
    p.setProperty (ids::Value, value, nullptr);

    for (const auto& c : connections)
        list.appendChild (c, nullptr);

    p.appendChild (list, nullptr);
    container.getOrCreateChildWithName (ids::Parameters, nullptr).appendChild (p, nullptr);
    return container;
}

// One connection or one modulation target, depending on the type.
juce::ValueTree link (const juce::Identifier& type, const juce::String& nodeId, const juce::String& parameterId, double min,
                      double max, std::initializer_list<std::pair<const char*, juce::var>> more = {})
{
    juce::ValueTree c (type);
    c.setProperty (ids::NodeId, nodeId, nullptr);
    c.setProperty (ids::ParameterId, parameterId, nullptr);
    c.setProperty (ids::MinValue, min, nullptr);
    c.setProperty (ids::MaxValue, max, nullptr);
    c.setProperty (ids::OpType, "SetValue", nullptr);

    // Applied last, so an entry can replace a value set above: { "OpType", "Multiply" } takes the
    // place of "SetValue".
    for (const auto& [id, value] : more)
        c.setProperty (id, value, nullptr);

    return c;
}

// Appends a property without looking for one of the same id, and returns the same tree so that
// calls can be nested, as for the ramp's "Code" and "UseMidi".
juce::ValueTree withProperty (juce::ValueTree node, const juce::String& id, const juce::var& value, bool isPublic = false)
{
    juce::ValueTree p (ids::Property);
    p.setProperty (ids::ID, id, nullptr);
    p.setProperty (ids::Value, value, nullptr);
    p.setProperty (ids::Public, isPublic, nullptr);
    node.getOrCreateChildWithName (ids::Properties, nullptr).appendChild (p, nullptr);
    return node;
}

/** A fresh folder, removed when it goes. */
struct TempFolder
{
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }

    juce::StringArray fileNames() const
    {
        juce::StringArray names;

        // Files directly in the folder, without subfolders. The order in which a file system lists
        // them isn't fixed, so they are sorted before a test compares the list.
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
            names.add (f.getFileName());

        names.sort (false);
        return names;
    }

    // A name not yet taken. The constructor creates the folder at once, so a second TempFolder in
    // the same test gets another one.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("export", "");
};

// Collects the message windows an export would show and restores networks to export from. The
// presenter and the custom node folder are global, so the destructor puts both back for the next
// test.
struct CodeExport : public NetworkRig
{
    CodeExport()
    {
        // The presenter holds a pointer to this fixture. It must be taken out before the fixture
        // goes, or a later message would write into a list that no longer exists.
        setMessageWindowPresenter ([this] (const juce::String& title, const juce::String& text, int icon)
                                   { windows.add (title + "|" + text + "|" + juce::String (icon)); });
    }

    ~CodeExport() override
    {
        setMessageWindowPresenter ({});
        ex::setCustomNodeFolder ({});
    }

    nodeloom::NodeContainer& rootOf (const juce::ValueTree& root)
    {
        // The network is called "net", but the exported names follow the root node's id, such as
        // "dsp". The returned container belongs to the network, which the holder keeps.
        auto* n = restore ({ networkTree ("net", root) });
        return *n->getRootNode()->asContainer();
    }

    juce::String classText (const juce::ValueTree& root)
    {
        juce::String text;
        const auto r = ex::createClassText (rootOf (root), text);
        // ASSERT needs a function that returns nothing, so a failed export is noted here with its
        // message and the text is returned as it is.
        EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
        return text;
    }

    // One "title|text|icon" entry per message, in the order of arrival. Tests clear it before a
    // step, so a size of 1 means that this step gave exactly one message.
    juce::StringArray windows;
};

//==============================================================================
TEST_F (CodeExport, TheSmallWritersGiveTheirExactTexts)
{
    // A whole number keeps its ".0" so that C++ reads a double and not an int; 1e+10 is a double
    // already. Infinity has no literal and becomes 0.0.
    const std::pair<double, const char*> numbers[] = { { 3.0, "3.0" }, { -2.0, "-2.0" }, { 0.5, "0.5" }, { 0.0, "0.0" },
                                                       { 1.0e10, "1e+10" }, { -6.020599913279624, "-6.020599913279624" },
                                                       { 0.1, "0.1" }, { std::numeric_limits<double>::infinity(), "0.0" } };

    for (const auto& [x, text] : numbers)
        EXPECT_EQ (ex::numberText (x), text) << x;

    // The third number, the interval, is left open here; the parameter tests below expect it as
    // 0.01.
    const auto range = ex::rangeText ({ 0.0, 1.0, 0.01, 1.0 });
    EXPECT_TRUE (range.startsWith ("{ 0.0, 1.0, ") && range.endsWith (", 1.0 }")) << range;

    // 3 characters for the slashes and a space, 17 for the title, a space and 63 equal signs make
    // a line of 84. A title of 90 leaves no room, so no signs follow it.
    const auto comment = ex::sectionComment ("Node Registration");
    EXPECT_EQ (comment, "// Node Registration " + juce::String::repeatedString ("=", 63) + "\n");
    EXPECT_EQ (ex::sectionComment (juce::String::repeatedString ("x", 90)), "// " + juce::String::repeatedString ("x", 90) + " \n");

    // Texts become literals that end where they should.
    EXPECT_EQ (ex::quoted ("a\"b\\c\nd?\?=\x01"), "\"a\\\"b\\\\c\\nd\\?\\?=\\001\"");
    // The letter is two bytes in UTF-8, C3 and A4, each written as its own octal escape: 303 and
    // 244.
    EXPECT_EQ (ex::quoted (juce::String::fromUTF8 ("\xc3\xa4")), "\"\\303\\244\"");

    EXPECT_EQ (ex::valueText (true), "true");
    EXPECT_EQ (ex::valueText (12), "12");
    EXPECT_EQ (ex::valueText (0.25), "0.25");
    // Compared as a number after reading it back, since what counts is that the text gives the
    // same double, not how it is spelled.
    EXPECT_EQ (ex::valueText (1.0 / 3.0).getDoubleValue(), 1.0 / 3.0) << "every digit kept";
    EXPECT_EQ (ex::valueText ("x\");"), "\"x\\\");\"");
    // An empty var becomes a string literal, so the generated call still has an argument in its
    // place.
    EXPECT_EQ (ex::valueText (juce::var()), "\"undefined\"");

    ex::FunctionText f;
    f.resultType = "void";
    f.name = "f";
    f.parameters = { "int a", "int b" };
    f.qualifier = " const";
    f.blankLine = true;
    // With an empty body the braces stay on the line of the signature, and blankLine adds nothing.
    // With a body, as below, the semicolon follows the closing brace and the blank line comes
    // after it.
    EXPECT_EQ (f.toString(), "void f(int a, int b) const {}\n");
    f.body = "a;\n";
    f.semicolon = true;
    EXPECT_EQ (f.toString(), "void f(int a, int b) const\n{\na;\n};\n\n");

    // The formatter's seven lines, and namespace braces that don't indent.
    EXPECT_EQ (ex::formatCode ("struct instance: public hardcoded<x_>\n{\nvoid f()\n{\na;\n}\n};"),
               "struct instance: public hardcoded<x_>\r\n{\r\n    void f()\r\n    {\r\n        a;\r\n    }\r\n};\r\n");
    // The input ends in a line break here, unlike the one above, and the output then ends in one
    // more empty line.
    EXPECT_EQ (ex::formatCode ("namespace x_impl\n{\nusing a = b;\n}\n"), "namespace x_impl\r\n{\r\nusing a = b;\r\n}\r\n\r\n");
    // CR LF and a lone CR are both taken as line ends and come out as CR LF. An access label stays
    // at the level of the brace.
    EXPECT_EQ (ex::formatCode ("{\r\npublic:\r\nx;\r}"), "{\r\npublic:\r\n    x;\r\n}\r\n");
    EXPECT_EQ (ex::formatCode (""), "");
}

TEST_F (CodeExport, AnEmptyChainGivesTheExactClassText)
{
    const auto text = classText (node ("container.chain", "dsp"));
    // The writer's line ends in a bare LF, but after formatting it ends in CR LF, so the end is
    // trimmed and the expected text adds its own.
    const auto rule = [] (const juce::String& title) { return ex::sectionComment (title).trimEnd(); };

    // The snippet first: it is the container's tree.
    const auto start = text.indexOf ("return \"") + 8;
    const auto snippet = text.substring (start, text.indexOf (start, "\""));
    EXPECT_TRUE (snippet.upToFirstOccurrenceOf (".", false, false).containsOnly ("0123456789")) << snippet;
    auto* network = holder->getActiveNetwork();
    // The encoded text is not compared with a stored one but decoded again, and must give the tree
    // of the root as it stands in the network.
    EXPECT_TRUE (compressedBase64ToValueTree (snippet).isEquivalentTo (network->getRootNode()->getValueTree()));

    const juce::String crlf ("\r\n");
    juce::String expected;
    // Two kinds of line end meet in this text: the formatted parts have CR LF, the frame around
    // them has bare LF. Empty lines inside the struct keep their indentation, so the spaces in the
    // lines below count.
    expected << "\nnamespace dsp_impl\n{\n\n"
             << rule ("Template Alias Definition") << crlf
             << "using dsp_ = core::empty;" << crlf
             << crlf
             << "struct instance: public hardcoded<dsp_>" << crlf
             << "{" << crlf
             << "    SET_ORVA_NODE_ID (\"dsp\");" << crlf
             << "    GET_SELF_AS_OBJECT (instance);" << crlf
             << "    SET_ORVA_NODE_IS_MODULATION_SOURCE (false);" << crlf
             << "    " << crlf
             << "    String getSnippetText() const override" << crlf
             << "    {" << crlf
             << "        return \"" << snippet << "\";" << crlf
             << "    }" << crlf
             << "    " << crlf
             << "    void createParameters(Array<ParameterData>& data)" << crlf
             << "    {" << crlf
             << "        " << rule ("Node Registration") << crlf
             << "        " << crlf
             << "        " << rule ("Parameter Initalisation") << crlf
             << "        " << crlf
             << "        " << rule ("Setting node properties") << crlf
             << "    }" << crlf
             << "    " << crlf
             << "};" << crlf
             << crlf
             << "REGISTER_MONO;\n"
             << "\n}\n\n"
             << "\nusing dsp = dsp_impl::instance;\n";

    EXPECT_EQ (text, expected);
}

TEST_F (CodeExport, ChildTypesAreWrappedAndInnerTypesDefinedFirst)
{
    // Each container that has children gets an alias of its own, its id plus an underscore. It has
    // to come before the alias that uses it, since C++ needs the name declared first.
    auto split = node ("container.split", "split1", { node ("core.gain", "gain2") });
    auto text = classText (node ("container.chain", "dsp", { node ("core.gain", "gain1"), split }));
    EXPECT_TRUE (text.contains ("using split1_ = container::split<core::gain>;\r\nusing dsp_ = container::chain<core::gain, split1_>;\r\n")) << text;
    // The numbers are child indexes from the root down: gain2 is child 0 of split1, which is child
    // 1 of the root.
    EXPECT_TRUE (text.contains ("registerNode(FIND_NODE(obj, 0), \"gain1\");\r\n        registerNode(FIND_NODE(obj, 1, 0), \"gain2\");\r\n")) << text;

    // Bypass and channel wrappers; the modulation chain is no plain container.
    auto multi = node ("container.multi", "multi1", { node ("core.gain", "stereo", {}, { { "Bypassed", true }, { "NumChannels", 2 } }) });
    auto modchain = node ("container.modchain", "mods", { node ("core.gain", "dyn", {}, { { "DynamicBypass", "dsp.Macro" } }) });
    text = classText (node ("container.chain", "dsp", { multi, modchain, node ("container.chain", "chain1") }));

    for (auto line : { "using multi1_ = container::multi<fix<2, skip<core::gain>>>;", "using mods_ = container::modchain<bypass::yes<core::gain>>;",
                       "using chain1_ = core::empty;", "using dsp_ = container::chain<multi1_, mods_, chain1_>;" })
        EXPECT_TRUE (text.contains (line)) << line << "\n" << text;

    auto* n = holder->getActiveNetwork();
    const auto modchainText = ex::exportCode (*n->findNodeById ("mods")->asContainer(), ex::constructorLines);
    // Two lines, where the empty chain above has a third that says whether it is a modulation
    // source.
    EXPECT_EQ (modchainText, "SET_ORVA_NODE_ID (\"mods\");\nGET_SELF_AS_OBJECT (instance);\n");
    EXPECT_EQ (ex::exportCode (*n->findNodeById ("multi1")->asContainer(), ex::processCalls), "") << "parallel";
    // The children of a chain run one after the other, so their calls are listed in child order.
    // The multi container gives an empty text for the same part.
    EXPECT_EQ (ex::exportCode (*n->getRootNode()->asContainer(), ex::processCalls), "multi1.process(data);\nmods.process(data);\nchain1.process(data);\n");
    EXPECT_EQ (ex::exportCode (*n->getRootNode()->asContainer(), 9), "");
}

TEST_F (CodeExport, APolyphonicContainerEndsWithTheTemplateDefinitions)
{
    // The rig's own holder gives a network that exports as REGISTER_MONO. A polyphonic one needs a
    // synthesiser as its holder, so one is added to the main chain first.
    auto* synth = [this]
    {
        auto* chain = controller.getMainSynthChain();
        auto* factory = chain->getFactoryType();
        auto* p = factory->createProcessor (factory->getProcessorTypeIndex ("ScriptSynth"), "Synth");
        chain->getHandler()->add (p, nullptr);
        return dynamic_cast<JavascriptSynthesiser*> (p);
    }();

    ASSERT_NE (synth, nullptr);
    synth->restoreNetworks (stateWithNetworks ({ networkTree ("dsp", node ("container.chain", "poly1", { node ("core.gain", "gain") })) }));
    auto* n = synth->getActiveNetwork();
    // Everything below depends on this, from the template head to the _poly type names, so a
    // monophonic network ends the test here.
    ASSERT_TRUE (n->isPolyphonic());

    juce::String text;
    ASSERT_TRUE (ex::createClassText (*n->getRootNode()->asContainer(), text).wasOk());
    EXPECT_TRUE (text.contains ("template <int NV> struct instance: public hardcoded<poly1_>\r\n{\r\n    static constexpr int NumVoices = NV;\r\n"));
    EXPECT_TRUE (text.contains ("SET_ORVA_POLY_NODE_ID (\"poly1\");"));
    EXPECT_TRUE (text.contains ("using poly1_ = container::chain<core::gain_poly>;"));
    // The two macros stand outside the namespace and close the text, in the place where a
    // monophonic container has its using line.
    EXPECT_TRUE (text.endsWith ("REGISTER_POLY;\n\n}\n\nDEFINE_EXTERN_NODE_TEMPLATE (poly1, poly1_poly, poly1_impl::instance);\n"
                                "DEFINE_EXTERN_NODE_TEMPIMPL (poly1_impl::instance);\n")) << text;
}

TEST_F (CodeExport, TheParameterFunctionCarriesDefaultsPropertiesMacrosAndModulation)
{
    // An inner chain's macro and the root's both set "gain.Gain"; the root's
    // other macro drives a converter, an inverted target, a formula and a bypass.
    auto inner = macroOf (node ("container.chain", "inner", { node ("core.gain", "gain") }), "Inner", 0.0, 1.0, 0.0,
                          { link (ids::Connection, "gain", "Gain", -100.0, 0.0) });

    // The order in which the targets are appended gives them their numbers: mod_target1 is the
    // Gain, mod_target2 the Smoothing with the formula.
    auto ramp = node ("core.ramp", "ramp");
    juce::ValueTree targets (ids::ModulationTargets);
    targets.appendChild (link (ids::ModulationTarget, "other", "Gain", -12.0, 0.0), nullptr);
    targets.appendChild (link (ids::ModulationTarget, "other", "Smoothing", 0.0, 100.0, { { "Expression", "Math.sin(input)" } }), nullptr);
    ramp.appendChild (targets, nullptr);

    // The children's order matters for the checks: the ramp is child 1 and is therefore found with
    // FIND_NODE(obj, 1). Of its two properties just "UseMidi" may appear in the text.
    auto root = node ("container.chain", "dsp", { inner, withProperty (withProperty (ramp, "Code", "x"), "UseMidi", true, true),
                                                  node ("core.gain", "other") });
    // A second macro on gain.Gain, next to the one of the inner chain. That makes it a combined
    // parameter.
    root = macroOf (root, "Both", 0.0, 1.0, 0.0, { link (ids::Connection, "gain", "Gain", -100.0, 0.0) });
    // The four connections are numbered in this order, so the third is param_target3 and the
    // fourth bypass_target4.
    root = macroOf (root, "Mix", 0.0, 10.0, 2.0,
                    { link (ids::Connection, "other", "Gain", -100.0, 0.0, { { "Converter", "Gain2Decibel" } }),
                      link (ids::Connection, "other", "Smoothing", 0.0, 100.0, { { "Inverted", true }, { "OpType", "Multiply" } }),
                      link (ids::Connection, "other", "Gain", 0.0, 1.0, { { "Expression", "input * 2.0" }, { "Converter", "Gain2Decibel" } }),
                      link (ids::Connection, "other", "Bypassed", 0.0, 1.0) });
    // The value 0 lies below the range of 20 to 200, which the last check of this test makes use
    // of.
    root = macroOf (root, "Free", 20.0, 200.0, 0.0);

    const auto text = classText (root);
    const auto has = [&] (const juce::String& s) { EXPECT_TRUE (text.contains (s)) << s << "\n" << text; };

    has ("setParameterDefault(\"gain.Gain\", -100.0);"); // the macros at 0 set it
    has ("setParameterDefault(\"ramp.PeriodTime\", 100.0);");
    has ("setParameterDefault(\"inner.Inner\", 0.0);");
    has ("setNodeProperty(\"ramp.UseMidi\", true, true);");
    EXPECT_FALSE (text.contains ("ramp.Code"));

    // Modulation: the scaled call, the formula's unscaled call with the identity range.
    has ("auto mod_target1 = getParameter(\"other.Gain\", { -12.0, 0.0, 0.01, 1.0 });");
    // The stored range of 0 to 100 doesn't appear. A target with a formula is called unscaled, so
    // it gets the range 0 to 1 with interval 0, which changes nothing.
    has ("auto mod_target2 = getParameter(\"other.Smoothing\", { 0.0, 1.0, 0.0, 1.0 });");
    has ("auto f =  [mod_target1, mod_target2](double input)");
    has ("mod_target1(input);");
    // Math.sin of the network's formula language is written as omath::sin in the C++ text.
    has ("mod_target2.callUnscaled(omath::sin(input));");
    has ("setInternalModulationParameter(FIND_NODE(obj, 1), f);");

    // Two macros on one parameter combine; the inner one is internal.
    has (ex::sectionComment ("Internal parameter definition").trimEnd() + "\r\n");
    has ("ParameterData p(\"inner.Inner\", { 0.0, 1.0, 0.01, 1.0 });");
    // Inner and Both set the same parameter, so neither may own it alone: the combined parameter
    // is asked for by name and operation. It comes as a pointer, and the call names the operation.
    has ("auto param_target1 = getCombinedParameter(\"gain.Gain\", { -100.0, 0.0, 0.01, 1.0 }, \"SetValue\");");
    has ("param_target1->SetValue(input);");
    // Parameters of inner containers go into the internal list; the root's own macros are added to
    // data, the array passed to createParameters.
    has ("internalParameterList.add(std::move(p)); ");

    // The root's "Mix": a range, a default and four targets.
    has ("ParameterData p(\"Mix\", { 0.0, 10.0, 0.01, 1.0 });");
    has ("p.setDefaultValue(2.0);");
    has ("auto param_target1 = getParameter(\"other.Gain\", { -100.0, 0.0, 0.01, 1.0 });");
    has ("param_target1.addConversion(ConverterIds::Gain2Decibel);");
    // One connection of this macro leads to other.Smoothing, yet it is a combined parameter, with
    // the operation Multiply. other.Gain, set twice by the same macro with SetValue, stays a plain
    // one.
    has ("auto param_target2 = getCombinedParameter(\"other.Smoothing\", { 100.0, 0.0, 0.01, 1.0 }, \"Multiply\");");
    has ("auto param_target3 = getParameter(\"other.Gain\", { 0.0, 1.0, 0.0, 1.0 });");
    has ("auto bypass_target4 = getParameter(\"other.Bypassed\", { 0.0, 1.0, 0.01, 1.0 });");
    // The range is copied into the callback as outer, because p itself is moved into data
    // afterwards.
    has ("p.setCallback( [param_target1, param_target2, param_target3, bypass_target4, outer = p.range](double input)");
    // The targets take 0 to 1 while Mix runs from 0 to 10, so its default of 2.0 reaches them as
    // 0.2.
    has ("input = outer.convertTo0to1(input);");
    has ("param_target2->Multiply(1.0 - input);");
    has ("param_target3(input * 2.0);");
    has ("bypass_target4.setBypass(input);");
    has ("data.add(std::move(p)); ");
    EXPECT_EQ (text.indexOf ("param_target3.addConversion"), -1) << "a formula gets no converter";

    // A macro without connections and a range: the range alone is captured; a value of 0 sets no default.
    has ("ParameterData p(\"Free\", { 20.0, 200.0, 0.01, 1.0 });\r\n            \r\n            \r\n            p.setCallback( [outer = p.range](double input)");
    EXPECT_EQ (text.indexOf ("p.setDefaultValue(0.0)"), -1);
}

//==============================================================================
TEST_F (CodeExport, HostileIdsTextsAndFormulasAreRefusedWithAMessageAndNothingIsWritten)
{
    TempFolder temp;
    // Makes the temporary folder the global one, so this test can't touch a real node folder.
    ex::setCustomNodeFolder (temp.folder.getFullPathName());

    // An id ends up as a file name, a C++ name and a string literal, and each entry is unfit for
    // at least one of these: it leaves the folder, ends the literal, is too long, is a keyword or
    // starts with a digit. The last two sit on a child, whose id is also written into the root's
    // text.
    const std::pair<const char*, juce::String> hostile[] = {
        { "../x", "root" }, { "a/b", "root" }, { "/abs/x", "root" }, { "x\"; system(\"rm -rf ~\");//", "root" },
        { "300 characters", "root" }, { "int", "root" }, { "9lives", "root" }, { "../x", "child" }, { "x\"; system(\"rm -rf ~\");//", "child" }
    };

    for (const auto& [id, where] : hostile)
    {
        // The entry "300 characters" is a label. The id used is 300 letters, all of them allowed,
        // so its length alone must be the reason for the refusal.
        const juce::String name = juce::String (id) == "300 characters" ? juce::String::repeatedString ("a", 300) : juce::String (id);
        auto& root = rootOf (node ("container.chain", "dsp", { node ("core.gain", "gain") }));
        auto* target = where == "root" ? &root.getContainerNode() : holder->getActiveNetwork()->findNodeById ("gain");
        // Set in the tree after the network was restored. The check below makes sure that the id
        // arrives unchanged, since an id tidied on the way would leave the export nothing to
        // refuse.
        target->getValueTree().setProperty (ids::ID, name, nullptr);
        ASSERT_EQ (target->getId(), name) << "the network keeps the id as it is";

        windows.clear();
        const auto r = ex::exportContainerToFolder (root, temp.folder);
        EXPECT_TRUE (r.failed()) << id;
        // The message names the id, with quotes shown escaped. Its first 20 characters are enough,
        // so the test doesn't rely on how a long id is shown.
        EXPECT_TRUE (r.getErrorMessage().contains (name.substring (0, 20).replace ("\"", "\\\""))) << r.getErrorMessage();
        ASSERT_EQ (windows.size(), 1) << id;
        EXPECT_TRUE (windows[0].startsWith ("Node export failed|")) << windows[0];
        // Not even includes.cpp may appear, so the ids have to be checked before the first file is
        // written.
        EXPECT_EQ (temp.fileNames(), juce::StringArray()) << id;
        EXPECT_TRUE (root.getContainerNode().getExportTypeName (true).isEmpty());
        // Where the absolute id and the climbing one would have put their files.
        EXPECT_FALSE (juce::File ("/abs/x.cpp").exists());
        EXPECT_FALSE (temp.folder.getSiblingFile ("x.cpp").exists());
    }

    // A file name given straight to the writer is held to the same rule.
    EXPECT_TRUE (ex::exportNodeToFolder ("../x", "int a;", temp.folder).failed());
    EXPECT_EQ (temp.fileNames(), juce::StringArray());

    // A link in the folder named like the node leads nowhere outside it.
    TempFolder outside;
    const auto victim = outside.folder.getChildFile ("victim.cpp");
    ASSERT_TRUE (victim.replaceWithText ("kept"));
    // The link lies in the export folder under the name the node's file would get and points to a
    // file in another folder. Writing through it would replace "kept".
    ASSERT_TRUE (victim.createSymbolicLink (temp.folder.getChildFile ("linked.cpp"), false));
    EXPECT_TRUE (ex::exportNodeToFolder ("linked", "int a;", temp.folder).failed());
    EXPECT_EQ (victim.loadFileAsString(), "kept");
    // Removed because the checks below expect an empty folder.
    temp.folder.getChildFile ("linked.cpp").deleteFile();

    // Formulas, converters and op types that are not the connection language's.
    const std::pair<const char*, const char*> connections[] = {
        { "Expression", "input); system(\"x\"" }, { "Expression", "input // x" }, { "Expression", "input +* 2" },
        { "Converter", "Gain2Decibel); evil(" }, { "OpType", "SetValue(1); evil" }
    };

    for (const auto& [property, value] : connections)
    {
        auto root = macroOf (node ("container.chain", "dsp", { node ("core.gain", "gain") }), "Macro", 0.0, 1.0, 0.0,
                             { link (ids::Connection, "gain", "Gain", -100.0, 0.0) });
        auto& c = rootOf (root);
        // The network is restored with a valid connection and the value is put into its tree
        // afterwards, so it is the export that meets it.
        c.getContainerNode().getValueTree().getChildWithName (ids::Parameters).getChild (0).getChildWithName (ids::Connections)
            .getChild (0).setProperty (property, value, nullptr);

        windows.clear();
        EXPECT_TRUE (ex::exportContainerToFolder (c, temp.folder).failed()) << value;
        EXPECT_EQ (windows.size(), 1);
        EXPECT_EQ (temp.fileNames(), juce::StringArray()) << value;
    }

    // Texts of properties and parameter ids are literals, however they read.
    auto& c = rootOf (withProperty (node ("container.chain", "dsp", { node ("core.gain", "gain") }), "P", "\"); evil(); //\n"));
    juce::String text;
    ASSERT_TRUE (ex::createClassText (c, text).wasOk());
    EXPECT_FALSE (text.contains ("\"); evil()"));
}

TEST_F (CodeExport, FilesAreWrittenWholeAndIncludesListsEveryOtherSource)
{
    TempFolder temp;
    ex::setCustomNodeFolder (temp.folder.getFullPathName());
    ASSERT_EQ (ex::getGlobalNodeFolder(), temp.folder);

    // Both files are there before the export. The list must take in a source that this export
    // didn't write, and leave out a file that is no source.
    temp.folder.getChildFile ("earlier.cpp").replaceWithText ("int earlier;");
    temp.folder.getChildFile ("notes.txt").replaceWithText ("x");

    auto& root = rootOf (node ("container.chain", "dsp", { node ("core.gain", "gain") }));
    ASSERT_TRUE (ex::exportContainerToFolder (root, temp.folder).wasOk());

    // The text file is still there; the export adds dsp.cpp and includes.cpp and removes nothing.
    EXPECT_EQ (temp.fileNames(), juce::StringArray ({ "dsp.cpp", "earlier.cpp", "includes.cpp", "notes.txt" }));
    ASSERT_EQ (windows.size(), 1);
    EXPECT_EQ (windows[0], "Node exported to Global Node Directory|The node was exported as C++ class as 'custom.dsp'. "
                           "Recompile ORVA to use the hardcoded version.|0");

    const auto file = temp.folder.getChildFile ("dsp.cpp").loadFileAsString();
    EXPECT_TRUE (file.startsWith ("\r\nnamespace nodeloom\r\n{\r\n\r\n/* Autogenerated code. Might get overwritten, so don't edit it. */\r\n"
                                  "using namespace juce;\r\nusing namespace orva;\r\n\r\n\r\nnamespace custom\r\n{\r\n\r\n\r\nnamespace dsp_impl\r\n")) << file;
    // With every CR LF pair taken out, a CR or LF that is left would be a line end of the wrong
    // kind. The class text still has bare LF ends, so this shows that the file writer converts
    // them.
    EXPECT_EQ (file.replace ("\r\n", "").indexOfAnyOf ("\r\n"), -1) << "every line ends in one CR LF";

    const auto includes = temp.folder.getChildFile ("includes.cpp").loadFileAsString();
    // In alphabetical order and without includes.cpp itself, which would otherwise include itself.
    EXPECT_EQ (includes, "#include \"dsp.cpp\"\r\n#include \"earlier.cpp\"\r\n");

    // The include line; another folder is the project's.
    EXPECT_EQ (nodeloom::createCustomNodeIncludeLine (temp.folder), "#include \"" + temp.folder.getChildFile ("includes.cpp").getFullPathName() + "\"");
    EXPECT_EQ (nodeloom::createCustomNodeIncludeLine (temp.folder.getChildFile ("missing")), "");

    TempFolder other;
    windows.clear();
    // This folder isn't the one set as global, so the title and the name in the message change
    // from custom to project.
    ASSERT_TRUE (ex::exportNodeToFolder ("two", "int two;\n", other.folder).wasOk());
    ASSERT_EQ (windows.size(), 1);
    EXPECT_TRUE (windows[0].startsWith ("Node exported to Project Directory|The node was exported as C++ class as 'project.two'.")) << windows[0];
    EXPECT_TRUE (other.folder.getChildFile ("two.cpp").loadFileAsString().contains ("namespace custom")) << "the project folder is never set";

    // A folder that isn't there: nothing written, failure told.
    windows.clear();
    EXPECT_TRUE (ex::exportNodeToFolder ("three", "int three;\n", other.folder.getChildFile ("missing")).failed());
    ASSERT_EQ (windows.size(), 1);
    EXPECT_TRUE (windows[0].startsWith ("Node export failed|"));
    // The export doesn't create the folder it is given.
    EXPECT_FALSE (other.folder.getChildFile ("missing").exists());
}

TEST_F (CodeExport, AReadOnlyFolderReportsTheFailure)
{
    // A disk mounted read-only holds for the super-user too; without the
    // right to mount one, a folder without write permission does for others.
    ScopedSmallDisk disk ("export-disk", 4);

    // The super-user may write whatever the permission bits say, so without the mounted disk the
    // folder could not be made read-only for this user and the test is skipped.
    if (! disk.isMounted() && ::geteuid() == 0)
        GTEST_SKIP() << disk.getSkipReason();

    const auto folder = disk.getFolder();
    // Written while the folder still accepts files, so that there is an includes.cpp to compare
    // with after the failure.
    ASSERT_TRUE (ex::exportNodeToFolder ("first", "int a;\n", folder).wasOk());
    const auto before = folder.getChildFile ("includes.cpp").loadFileAsString();

    if (disk.isMounted())
        ASSERT_TRUE (disk.setReadOnly (true));
    else
        ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0555), 0);

    windows.clear();
    auto& root = rootOf (node ("container.chain", "dsp"));
    const auto r = ex::exportContainerToFolder (root, folder);
    EXPECT_TRUE (r.failed());
    ASSERT_EQ (windows.size(), 1);
    EXPECT_TRUE (windows[0].startsWith ("Node export failed|")) << windows[0];
    EXPECT_FALSE (folder.getChildFile ("dsp.cpp").exists());
    // The old list must be whole: a failed export may neither empty it nor add the name of a
    // source that isn't there.
    EXPECT_EQ (folder.getChildFile ("includes.cpp").loadFileAsString(), before);
    // The folder and its earlier includes.cpp still exist, so it is the failed write that leaves
    // the line empty.
    EXPECT_EQ (nodeloom::createCustomNodeIncludeLine (folder), "") << "no line for a file that wasn't written";

    // Made writable again so that the folder can be cleaned up.
    if (disk.isMounted())
        disk.setReadOnly (false);
    else
        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
}

} // namespace exporttest
} // namespace orva::test
