#include "engine/dsp_language/frontend/NamespaceHandler.h"

#include <algorithm>

namespace tamo
{
namespace jit
{

//==============================================================================
bool NamespaceHandler::Namespace::contains (const QualifiedId& symbolId) const
{
    if (! symbolId.hasParent (id))
        return false;

    for (const auto& s : symbols)
        if (s.id == symbolId)
            return true;

    return false;
}

void NamespaceHandler::Namespace::addSymbol (const QualifiedId& symbolId, const TypeDesc& type, SymbolType kind)
{
    if (contains (symbolId))
        return;

    symbols.add ({ symbolId, type, kind, {} });
}

NamespaceHandler::SymbolEntry* NamespaceHandler::Namespace::findEntry (const QualifiedId& symbolId)
{
    for (auto& s : symbols)
        if (s.id == symbolId)
            return &s;

    return nullptr;
}

NamespaceHandler::NamespaceScopeGuard::NamespaceScopeGuard (NamespaceHandler& h, const juce::Identifier& childName)
    : handler (h), previous (h.getCurrentNamespaceName())
{
    handler.switchToNamespace (previous.getChildId (childName));
}

NamespaceHandler::NamespaceScopeGuard::~NamespaceScopeGuard()
{
    handler.switchToNamespace (previous);
}

//==============================================================================
NamespaceHandler::Namespace::Ptr NamespaceHandler::getNamespace (const QualifiedId& id) const
{
    const auto it = namespacesByName.find (nameKey (id.getIdentifier()));

    if (it != namespacesByName.end())
        for (auto* n : it->second)
            if (n->id == id)
                return n;

    return nullptr;
}

NamespaceHandler::Namespace* NamespaceHandler::findNamespaceOf (const QualifiedId& id) const
{
    // The parent's last component is the last one of the id's path (an id
    // without path or without last component has a parent without one).
    const auto& path = id.getPath();
    const auto key = path.isEmpty() || id.getIdentifier().isNull() ? nullptr : nameKey (path.getLast());
    const auto it = namespacesByName.find (key);

    if (it != namespacesByName.end())
        for (auto* n : it->second)
            if (id.hasParent (n->id))
                return n;

    return nullptr;
}

NamespaceHandler::Namespace::WeakPtr NamespaceHandler::getRoot() const
{
    auto* n = existingNamespaces.getFirst().get();

    while (n != nullptr && n->parent.get() != nullptr)
        n = n->parent.get();

    return n;
}

QualifiedId NamespaceHandler::getRootNamespaceName() const
{
    if (auto* root = getRoot().get())
        return root->id;

    return {};
}

QualifiedId NamespaceHandler::getCurrentNamespaceName() const
{
    if (auto* current = currentNamespace.get())
        return current->id;

    return {};
}

NamespaceHandler::Namespace::Ptr NamespaceHandler::createNamespace (const QualifiedId& id, Namespace* parent)
{
    Namespace::Ptr n = new Namespace();
    n->id = id;
    n->parent = parent;
    existingNamespaces.add (n);
    namespacesByName[nameKey (id.getIdentifier())].push_back (n.get());

    if (parent != nullptr)
        parent->childNamespaces.add (n);

    return n;
}

void NamespaceHandler::pushNamespace (const juce::Identifier& childName)
{
    auto* current = currentNamespace.get();

    if (current == nullptr)
    {
        currentNamespace = createNamespace ({}, nullptr).get();
        return;
    }

    if (childName.isNull())
    {
        currentNamespace = getRoot();
        return;
    }

    const auto newId = current->id.getChildId (childName);
    currentParent = current;

    if (auto existing = getNamespace (newId))
        currentNamespace = existing.get();
    else
        currentNamespace = createNamespace (newId, current).get();
}

void NamespaceHandler::switchToNamespace (const QualifiedId& id)
{
    if (auto existing = getNamespace (id))
    {
        currentNamespace = existing.get();
        currentParent = existing->parent;
        return;
    }

    // Before any namespace exists the root comes first, then the namespace asked for.
    if (currentNamespace.get() == nullptr)
        pushNamespace ({});

    if (! id.getPath().isEmpty())
    {
        // A qualified id names its namespaces from the root, whichever is current.
        pushNamespace ({});

        for (const auto& component : id.getPath())
            pushNamespace (component);

        pushNamespace (id.getIdentifier());
        return;
    }

    pushNamespace (id.getIdentifier());
}

juce::Result NamespaceHandler::addUsedNamespace (const QualifiedId& id)
{
    auto n = getNamespace (id);

    if (n == nullptr)
        return juce::Result::fail ("Can't find namespace " + id.toString());

    if (auto* current = currentNamespace.get())
        current->usedNamespaces.add (n.get());

    return juce::Result::ok();
}

//==============================================================================
void NamespaceHandler::addSymbol (const QualifiedId& id, const TypeDesc& type, SymbolType kind)
{
    if (currentNamespace.get() == nullptr)
        pushNamespace ({});

    currentNamespace->addSymbol (id, type, kind);
}

NamespaceHandler::SymbolType NamespaceHandler::getSymbolType (const QualifiedId& id) const
{
    if (auto* n = findNamespaceOf (id))
        if (auto* e = n->findEntry (id))
            return e->kind;

    return SymbolType::Undefined;
}

TypeDesc NamespaceHandler::getTypeInfo (const QualifiedId& id, std::initializer_list<SymbolType> kinds) const
{
    if (auto* n = findNamespaceOf (id))
        for (const auto& s : n->symbols)
            if (s.id == id && std::find (kinds.begin(), kinds.end(), s.kind) != kinds.end())
                return s.type;

    return {};
}

TypeDesc NamespaceHandler::getVariableType (const QualifiedId& id) const
{
    return getTypeInfo (id, { SymbolType::Variable, SymbolType::Constant, SymbolType::Function });
}

TypeDesc NamespaceHandler::getAliasType (const QualifiedId& id) const
{
    return getTypeInfo (id, { SymbolType::Struct, SymbolType::UsingAlias });
}

bool NamespaceHandler::isStaticFunctionClass (const QualifiedId& id) const
{
    if (auto* n = findNamespaceOf (id))
        for (const auto& s : n->symbols)
            if (s.id == id && s.kind == SymbolType::StaticFunctionClass)
                return true;

    return false;
}

bool NamespaceHandler::isPossibleNamespace (const QualifiedId& id) const
{
    const auto kind = getSymbolType (id);
    return kind == SymbolType::Undefined || (kind == SymbolType::Struct && getNamespace (id) != nullptr);
}

TypedValue NamespaceHandler::getConstantValue (const QualifiedId& id) const
{
    if (auto* n = findNamespaceOf (id))
        for (const auto& s : n->symbols)
            if (s.id == id && s.kind == SymbolType::Constant)
                return s.value;

    return {};
}

juce::Result NamespaceHandler::setTypeInfo (const QualifiedId& id, SymbolType expectedKind, const TypeDesc& type)
{
    auto* n = findNamespaceOf (id);

    if (n == nullptr)
        return juce::Result::fail ("Can't find namespace");

    auto* e = n->findEntry (id);

    if (e == nullptr)
        return juce::Result::fail ("Can't find symbol");

    if (e->kind != expectedKind)
        return juce::Result::fail ("Symbol type mismatch");

    e->type = type;
    return juce::Result::ok();
}

juce::Result NamespaceHandler::setConstantValue (const QualifiedId& id, const TypedValue& value)
{
    auto* current = currentNamespace.get();
    auto* e = current != nullptr ? current->findEntry (id) : nullptr;

    if (e == nullptr)
        return juce::Result::fail ("fail");

    e->value = value.convertTo (e->type.getEffectiveType());
    return juce::Result::ok();
}

bool NamespaceHandler::markAsFunction (QualifiedId& id)
{
    resolve (id, false);

    if (auto* n = findNamespaceOf (id))
    {
        if (auto* e = n->findEntry (id))
        {
            e->kind = SymbolType::Function;
            return true;
        }
    }

    return false;
}

juce::Result NamespaceHandler::resolve (QualifiedId& id, bool allowZeroMatches) const
{
    auto* current = currentNamespace.get();

    if (current == nullptr)
        return juce::Result::fail ("no namespace available");

    if (current->contains (id))
        return juce::Result::ok();

    const auto name = id.getIdentifier();
    const auto parentId = id.getParent();
    const bool isForeign = ! id.getPath().isEmpty() && parentId != current->id;

    if (! isForeign)
    {
        for (auto* n = current->parent.get(); n != nullptr; n = n->parent.get())
        {
            const auto candidate = n->id.getChildId (name);

            if (n->contains (candidate))
            {
                id = candidate;
                return juce::Result::ok();
            }
        }
    }

    juce::Array<QualifiedId> matches;

    if (auto named = getNamespace (parentId))
    {
        const auto own = named->id.getChildId (name);

        if (named->contains (own))
        {
            matches.add (own);
        }
        else
        {
            for (const auto& weakUsed : named->usedNamespaces)
            {
                auto* used = weakUsed.get();

                if (used == nullptr)
                    continue;

                const auto candidate = used->id.getChildId (name);

                if (used->contains (candidate))
                    matches.add (candidate);
            }
        }
    }

    if (matches.size() > 1)
        return juce::Result::fail (name.toString() + " is ambiguous");

    if (matches.size() == 1)
    {
        id = matches.getFirst();
        return juce::Result::ok();
    }

    if (allowZeroMatches)
        return juce::Result::ok();

    return juce::Result::fail (name.toString() + " can't be resolved");
}

//==============================================================================
ComplexType::Ptr NamespaceHandler::getComplexType (QualifiedId id) const
{
    resolve (id, true);
    const auto text = id.toString();

    for (auto* t : complexTypes)
        if ((t->hasAlias() && t->getAlias() == id) || t->makeTypeName() == text)
            return t;

    return nullptr;
}

ComplexType::Ptr NamespaceHandler::addOrFindComplexType (ComplexType::Ptr type)
{
    if (type == nullptr)
        return nullptr;

    const auto name = type->makeTypeName();

    for (auto* t : complexTypes)
    {
        const bool sameAlias = t->hasAlias() && t->getAlias() == type->getAlias();

        if (sameAlias || t->makeTypeName() == name)
            return t;
    }

    if (currentNamespace.get() == nullptr)
        pushNamespace ({});

    type->registerSymbols (*this);
    complexTypes.add (type);
    return type;
}

void NamespaceHandler::appendComplexType (ComplexType::Ptr type)
{
    if (type == nullptr)
        return;

    if (currentNamespace.get() == nullptr)
        pushNamespace ({});

    type->registerSymbols (*this);
    complexTypes.add (type);
}

void NamespaceHandler::addVariadicType (VariadicSubType::Ptr description)
{
    if (description != nullptr)
        variadicTypes.add (description);
}

VariadicSubType::Ptr NamespaceHandler::getVariadicTypeForId (QualifiedId id) const
{
    resolve (id, true);

    for (auto* v : variadicTypes)
        if (v->variadicId == id)
            return v;

    return nullptr;
}

} // namespace jit
} // namespace tamo
