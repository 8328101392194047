// The compiled class as the code editor's API provider: its entries and its
// API tree.

#include "engine/dsp_language/compiler/ClassCompiler.h"

namespace tamo
{
namespace jit
{
namespace
{
// Reads the value at p as the type that typeId names and returns it as text, a copy from the time
// of the call. A null pointer, or a type other than float, double and int, gives an empty string.
juce::String apiEntryValueText (int typeId, const void* p)
{
    if (p == nullptr)
        return {};

    switch (typeId)
    {
        case Types::Float: return TypedValue (*static_cast<const float*> (p)).toString();
        case Types::Double: return TypedValue (*static_cast<const double*> (p)).toString();
        case Types::Integer: return TypedValue (*static_cast<const int*> (p)).toString();
        default: return {};
    }
}

juce::AttributedString apiEntryDescription (const juce::String& text)
{
    juce::AttributedString s;
    s.append ("\n" + text, juce::Font (14.0f), juce::Colour (0xff000000));
    return s;
}
} // namespace

// Fills the list that rowCount and rowAt read: createEditorDocumentation gets it first, then come
// a row for each root data entry and a row for each compiled function. Values are turned into text
// here, so a row shows the value from the last rebuild, not the current one.
void JitObject::rebuildDebugInformation()
{
    if (compiledClass == nullptr)
        return;

    auto* scope = compiledClass->getClassScope();
    auto& list = compiledClass->debugInformation;
    ClassScope::createEditorDocumentation (scope, list);

    if (auto root = scope->getOwnRootData())
    {
        for (int i = 0; i < root->getNumEntries(); ++i)
        {
            const auto& s = root->getEntry (i).s;
            auto e = std::make_shared<orva::SettableDebugInfo>();
            e->name = e->code = s.id.toString();
            e->type = s.typeInfo.getType();
            e->typeName = e->dataType = s.typeInfo.toString();
            e->category = "Variable";

            // A complex type has no single number at its address to print, so its value stays
            // empty.
            if (! s.typeInfo.isComplexType())
                e->value = apiEntryValueText (s.typeInfo.getType(), root->getDataPointer (s.id));

            e->description = apiEntryDescription (s.toString());
            list.add (std::move (e));
        }
    }

    for (const auto& f : compiledClass->functions)
    {
        auto e = std::make_shared<orva::SettableDebugInfo>();
        e->name = f.id.toString();
        e->code = e->name + "()";
        e->type = f.returnType.getType();
        e->typeName = "function";
        e->dataType = f.returnType.toString();
        e->category = "Function";
        e->description = apiEntryDescription (f.getSignature());
        list.add (std::move (e));
    }
}

// Gives an invalid tree when nothing was compiled or the class has no root data of its own. The
// Console documentation goes in as the last child, and only into a valid tree, since an invalid
// ValueTree can't take children.
juce::ValueTree JitObject::createApiTree() const
{
    if (compiledClass == nullptr)
        return {};

    auto* scope = compiledClass->getClassScope();
    auto root = scope->getOwnRootData();

    if (root == nullptr)
        return {};

    auto tree = root->createApiTree();

    if (tree.isValid())
        if (auto* g = scope->getGlobalScope())
            if (auto* console = g->getGlobalFunctionClass (QualifiedId (juce::Identifier ("Console"))))
                tree.addChild (console->createDocumentationTree(), -1, nullptr);

    return tree;
}

int JitObject::rowCount() const
{
    return compiledClass != nullptr ? compiledClass->debugInformation.size() : 0;
}

orva::DebugInformationBase::Ptr JitObject::rowAt (int index) const
{
    // A negative index, one past the end or a missing class gives null, so the unchecked
    // getReference below sees valid indices only.
    if (compiledClass == nullptr || ! juce::isPositiveAndBelow (index, compiledClass->debugInformation.size()))
        return nullptr;

    return compiledClass->debugInformation.getReference (index);
}

} // namespace jit
} // namespace tamo
