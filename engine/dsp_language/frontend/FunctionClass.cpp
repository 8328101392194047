#include "engine/dsp_language/frontend/FunctionClass.h"

namespace tamo
{
namespace jit
{

//==============================================================================
Inliner::Inliner (const QualifiedId& id, const Func& asmFunction, const Func& highLevelFunction)
    : functionId (id), asmInliner (asmFunction), highLevelInliner (highLevelFunction)
{
}

Inliner::Ptr Inliner::createHighLevelInliner (const QualifiedId& id, const Func& highLevelFunction)
{
    auto onlyHighLevel = [] (InlineData*) { return juce::Result::fail ("must be inlined on higher level"); };
    return new Inliner (id, onlyHighLevel, highLevelFunction);
}

juce::Result Inliner::process (InlineData* d) const
{
    if (dynamic_cast<ReturnTypeInlineData*> (d) != nullptr)
    {
        if (returnTypeInliner)
            return returnTypeInliner (d);
    }
    else if (d != nullptr && d->isHighLevel())
    {
        if (highLevelInliner)
            return highLevelInliner (d);
    }
    else if (d != nullptr && asmInliner)
    {
        return asmInliner (d);
    }

    return juce::Result::fail ("Can't inline function");
}

//==============================================================================
void FunctionDesc::addArgument (const juce::Identifier& name, const TypeDesc& type)
{
    args.add (Symbol (id.getChildId (name), type));
}

Symbol FunctionDesc::createParameterSymbol (int index, int typeId) const
{
    return Symbol (id.getChildId (juce::Identifier ("Param" + juce::String (index))), TypeDesc (typeId));
}

void FunctionDesc::setDescription (const juce::String& text, const juce::StringArray& parameterNames)
{
    description = text;

    for (int i = 0; i < args.size() && i < parameterNames.size(); ++i)
        if (parameterNames[i].isNotEmpty())
            args.getReference (i).id = QualifiedId (juce::Identifier (parameterNames[i]));
}

FunctionDesc FunctionDesc::createVoid (const juce::Identifier& name, void* nativeFunction)
{
    FunctionDesc f;
    f.id = QualifiedId (name);
    f.returnType = TypeDesc (Types::Void);
    f.function = nativeFunction;
    return f;
}

juce::Result FunctionDesc::inlineFunction (InlineData* d) const
{
    if (inliner == nullptr)
        return juce::Result::fail ("Can't inline");

    return inliner->process (d);
}

namespace
{
bool sameArgumentType (const TypeDesc& own, const TypeDesc& other)
{
    if (own.isComplexType())
        return other.isComplexType() && own.getComplexType()->isSameType (*other.getComplexType());

    return own.getType() == other.getType();
}

juce::String parameterText (const TypeDesc& type)
{
    juce::String text;

    if (type.isConst())
        text << "const ";

    if (type.isComplexType())
        return text + type.getComplexType()->toString();

    text << getTypeName (type.getType());

    if (type.isReference())
        text << "&";

    return text;
}
} // namespace

bool FunctionDesc::matchesArgumentTypes (const FunctionDesc& other, bool checkReturnType) const
{
    if (checkReturnType && returnType != other.returnType)
        return false;

    if (args.size() != other.args.size())
        return false;

    for (int i = 0; i < args.size(); ++i)
        if (! sameArgumentType (args.getReference (i).typeInfo, other.args.getReference (i).typeInfo))
            return false;

    return true;
}

bool FunctionDesc::matchesArgumentTypes (const juce::Array<TypeDesc>& types) const
{
    if (args.size() != types.size())
        return false;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& own = args.getReference (i).typeInfo;

        if (! own.isComplexType() && (own.getType() == Types::Void || own.getType() == Types::Dynamic))
            continue;

        if (! sameArgumentType (own, types.getReference (i)))
            return false;
    }

    return true;
}

bool FunctionDesc::matchesSignature (const TypeDesc& r, const juce::Array<TypeDesc>& argumentTypes) const
{
    return returnType == r && matchesArgumentTypes (argumentTypes);
}

bool FunctionDesc::matchesSignature (int returnTypeId, const juce::Array<int>& argumentTypeIds) const
{
    juce::Array<TypeDesc> types;

    for (auto t : argumentTypeIds)
        types.add (TypeDesc (t));

    return matchesSignature (TypeDesc (returnTypeId), types);
}

juce::String FunctionDesc::getSignature (const juce::StringArray& parameterNames) const
{
    juce::String s;
    s << returnType.toString() << " " << id.toString();

    if (! templateParameters.isEmpty())
    {
        s << "<";

        for (int i = 0; i < templateParameters.size(); ++i)
        {
            const auto& tp = templateParameters.getReference (i);
            const auto t = tp.type.getType();
            const bool isTypeParameter = tp.type.isComplexType() || (t != Types::Void && t != Types::Dynamic);

            s << (isTypeParameter ? parameterText (tp.type) : juce::String (tp.constant));
            s << (i == templateParameters.size() - 1 ? ">" : ", ");
        }
    }

    s << "(";

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args.getReference (i);
        s << parameterText (a.typeInfo);

        const auto name = parameterNames[i].isNotEmpty() ? parameterNames[i] : a.id.toString();

        if (name.isNotEmpty())
            s << " " << name;

        if (i < args.size() - 1)
            s << ", ";
    }

    return s + ")";
}

//==============================================================================
FunctionClass::FunctionClass (const QualifiedId& id) : classId (id)
{
}

FunctionClass::~FunctionClass()
{
    functions.clear();
    constants.clear();
    innerClasses.clear();
    masterReference.clear();
}

juce::Identifier FunctionClass::objectTypeId() const
{
    const auto text = classId.toString();
    return text.isEmpty() ? juce::Identifier() : juce::Identifier (text);
}

orva::DebugInformationBase* FunctionClass::memberInfo (const juce::Identifier& memberName)
{
    for (const auto& c : constants)
    {
        if (c.id != memberName)
            continue;

        auto* row = new orva::SettableDebugInfo();
        row->type = 9003;
        row->name = objectTypeId().toString() + "." + c.id.toString();
        row->code = row->name;
        row->typeName = "Constant";
        row->category = "Constant";
        row->dataType = getTypeName (c.value.getType());
        row->value = c.value.toString();
        return row;
    }

    return nullptr;
}

void FunctionClass::collectConstantNames (juce::Array<juce::Identifier>& names) const
{
    for (const auto& c : constants)
        names.add (c.id);
}

void FunctionClass::collectFunctionNames (juce::Array<juce::Identifier>& names) const
{
    for (auto* f : functions)
        names.addIfNotAlreadyThere (f->id.getIdentifier());
}

juce::var FunctionClass::constantValue (int index) const
{
    if (! juce::isPositiveAndBelow (index, constants.size()))
        return 0.0;

    const auto& v = constants.getReference (index).value;
    return TypeHelpers::isNumeric (v.getType()) ? v.toDouble() : 0.0;
}

bool FunctionClass::hasFunction (const QualifiedId& id) const
{
    if (id == classId)
        return true;

    if (id.getParent() == classId)
        for (auto* f : functions)
            if (f->id == id)
                return true;

    for (auto* inner : innerClasses)
        if (inner->hasFunction (id))
            return true;

    return false;
}

void FunctionClass::addMatchingFunctions (juce::Array<FunctionDesc>& matches, const QualifiedId& id) const
{
    if (id.getParent() == classId)
    {
        for (auto* f : functions)
            if (f->id == id)
                matches.add (*f);

        return;
    }

    for (auto* inner : innerClasses)
        inner->addMatchingFunctions (matches, id);
}

void FunctionClass::addFunction (FunctionDesc* ownedFunction)
{
    std::unique_ptr<FunctionDesc> f (ownedFunction);

    if (f == nullptr)
        return;

    if (f->id.getPath().isEmpty())
        f->id = classId.getChildId (f->id.getIdentifier());

    functions.add (f.release());
}

void FunctionClass::addInnerClass (FunctionClass::Ptr inner)
{
    if (inner != nullptr)
        innerClasses.add (inner);
}

void FunctionClass::addConstant (const juce::Identifier& id, const TypedValue& value)
{
    constants.add ({ id, value });
}

FunctionClass* FunctionClass::getSubClass (const QualifiedId& id) const
{
    for (auto* inner : innerClasses)
        if (inner->classId == id)
            return inner;

    return nullptr;
}

juce::Array<QualifiedId> FunctionClass::getFunctionIds() const
{
    juce::Array<QualifiedId> ids;

    for (auto* f : functions)
        ids.add (f->id);

    return ids;
}

bool FunctionClass::hasConstant (const QualifiedId& id) const
{
    if (id.getParent() == classId)
        for (const auto& c : constants)
            if (c.id == id.getIdentifier())
                return true;

    for (auto* inner : innerClasses)
        if (inner->hasConstant (id))
            return true;

    return false;
}

TypedValue FunctionClass::getConstantValue (const QualifiedId& id) const
{
    if (id.getParent() == classId)
        for (const auto& c : constants)
            if (c.id == id.getIdentifier())
                return c.value;

    for (auto* inner : innerClasses)
    {
        const auto v = inner->getConstantValue (id);

        if (v.getType() != Types::Void)
            return v;
    }

    return {};
}

juce::Identifier FunctionClass::getSpecialSymbol (int kind)
{
    switch (kind)
    {
        case AssignOverload: return "operator=";
        case NativeTypeCast: return "type_cast";
        case Subscript:      return "operator[]";
        default:             return {};
    }
}

FunctionDesc& FunctionClass::createSpecialFunction (int kind)
{
    auto* f = new FunctionDesc();
    f->id = classId.getChildId (getSpecialSymbol (kind));
    functions.add (f);
    return *f;
}

FunctionDesc FunctionClass::getSpecialFunction (int kind, const TypeDesc& r, const juce::Array<TypeDesc>& argumentTypes) const
{
    const auto id = classId.getChildId (getSpecialSymbol (kind));

    if (! hasFunction (id))
        return {};

    juce::Array<FunctionDesc> matches;
    addMatchingFunctions (matches, id);

    for (const auto& m : matches)
        if (m.matchesSignature (r, argumentTypes))
            return m;

    return {};
}

bool FunctionClass::injectFunctionPointer (const FunctionDesc& f)
{
    for (auto* own : functions)
    {
        if (own->id == f.id && own->matchesArgumentTypes (f, true))
        {
            own->function = f.function;
            return true;
        }
    }

    return false;
}

bool FunctionClass::fillJitFunctionPointer (FunctionDesc& f) const
{
    for (auto* own : functions)
    {
        if (own->id == f.id && own->matchesArgumentTypes (f, false))
        {
            f.function = own->function;
            return f.function != nullptr;
        }
    }

    for (auto* own : functions)
    {
        if (own->id != f.id || own->args.size() != f.args.size())
            continue;

        for (int i = 0; i < f.args.size(); ++i)
        {
            const auto a = f.args.getReference (i).typeInfo.getEffectiveType();
            const auto b = own->args.getReference (i).typeInfo.getEffectiveType();

            if (a != b && ! (TypeHelpers::isNumeric (a) && TypeHelpers::isNumeric (b)))
                return false;
        }

        f.function = own->function;
        return true;
    }

    return false;
}

void FunctionClass::setDescriptionOfLastFunction (const juce::String& text, const juce::StringArray& parameterNames)
{
    if (auto* last = functions.getLast())
        last->setDescription (text, parameterNames);
}

bool FunctionClass::hasInliner (const QualifiedId& id) const
{
    for (auto* f : functions)
        if (f->id == id)
            return f->inliner != nullptr;

    return false;
}

void FunctionClass::addInliner (const juce::Identifier& name, const Inliner::Func& asmFunction)
{
    const auto id = classId.getChildId (name);

    if (hasInliner (id))
        return;

    for (auto* f : functions)
        if (f->id == id)
            f->inliner = new Inliner (id, asmFunction, {});
}

juce::ValueTree FunctionClass::createDocumentationTree() const
{
    juce::ValueTree tree (objectTypeId());
    const bool isBlockClass = objectTypeId() == juce::Identifier ("Block");

    for (auto* f : functions)
    {
        juce::ValueTree method ("method");
        method.setProperty ("name", f->id.toString(), nullptr);
        method.setProperty ("description", f->description, nullptr);

        juce::StringArray arguments;

        for (const auto& a : f->args)
        {
            if (isBlockClass && ! a.typeInfo.isComplexType() && a.typeInfo.getType() == Types::Block)
                continue;

            auto text = getTypeName (a.typeInfo.getEffectiveType());

            if (! a.id.getIdentifier().isNull())
                text << " " << a.id.toString();

            arguments.add (text);
        }

        method.setProperty ("arguments", "(" + arguments.joinIntoString (", ") + ")", nullptr);
        method.setProperty ("returnType", f->returnType.toString(), nullptr);
        method.setProperty ("typenumber", f->returnType.getEffectiveType(), nullptr);
        tree.addChild (method, -1, nullptr);
    }

    return tree;
}

juce::ValueTree FunctionClass::createApiTree() const
{
    juce::ValueTree api ("Api");

    for (auto* inner : innerClasses)
        api.addChild (inner->createDocumentationTree(), -1, nullptr);

    return api;
}

} // namespace jit
} // namespace tamo
