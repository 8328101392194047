#pragma once

#include "engine/dsp_language/frontend/TemplateTypes.h"

#include <unordered_map>
#include <vector>

namespace tamo
{
namespace jit
{

/** The symbol table of one compilation: the namespaces the source opens, the
    symbols declared in them, the complex types made by the compiler and the
    registered variadic templates.

    It turns written names into fully qualified ids, tells what a name is and
    which type it has, and hands out one shared object per complex type.
    Failures come back as results with fixed texts; nothing is thrown.
    Lookups scan small lists front to back. Used by the compiling thread only.
*/
class NamespaceHandler
{
public:
    enum class SymbolType : int
    {
        Undefined = 0,
        Struct,
        Function,
        Variable,
        UsingAlias,
        Constant,
        StaticFunctionClass
    };

    struct SymbolEntry
    {
        QualifiedId id;
        TypeDesc type;
        SymbolType kind = SymbolType::Undefined;
        TypedValue value;
    };

    /** One namespace: its full id (empty for the root), its symbols, the
        namespaces made visible by "using namespace", its children and a weak
        link to its parent. */
    struct Namespace : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<Namespace>;
        using WeakPtr = juce::WeakReference<Namespace>;

        /** True when the id lies directly in this namespace and is declared here. */
        bool contains (const QualifiedId& symbolId) const;

        /** Appends an entry unless the id is declared here already. */
        void addSymbol (const QualifiedId& symbolId, const TypeDesc& type, SymbolType kind);

        SymbolEntry* findEntry (const QualifiedId& symbolId);

        QualifiedId id;
        juce::Array<SymbolEntry> symbols;
        /** Weak: a namespace may use itself or an enclosing one, and the
            handler owns every namespace anyway. */
        juce::Array<WeakPtr> usedNamespaces;
        juce::ReferenceCountedArray<Namespace> childNamespaces;
        WeakPtr parent;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Namespace)
    };

    /** Remembers the current namespace, switches into the child of it and
        switches back when it ends. */
    struct NamespaceScopeGuard
    {
        NamespaceScopeGuard (NamespaceHandler& handler, const juce::Identifier& childName);
        ~NamespaceScopeGuard();

        NamespaceHandler& handler;
        QualifiedId previous;

        JUCE_DECLARE_NON_COPYABLE (NamespaceScopeGuard)
    };

    NamespaceHandler() = default;

    //==============================================================================
    /** The namespace with exactly this id, or null. */
    Namespace::Ptr getNamespace (const QualifiedId& id) const;

    /** The outermost namespace, or null before any exists. */
    Namespace::WeakPtr getRoot() const;
    QualifiedId getRootNamespaceName() const;

    /** The current namespace's id; the empty id when there is none. */
    QualifiedId getCurrentNamespaceName() const;

    /** Enters the child of the current namespace (creating it); the first
        call creates the root, and an empty name goes to the root. */
    void pushNamespace (const juce::Identifier& childName);

    /** Makes the namespace current, creating it and any missing parents. */
    void switchToNamespace (const QualifiedId& id);

    /** "using namespace": fails with "Can't find namespace " + the id when it does not exist. */
    juce::Result addUsedNamespace (const QualifiedId& id);

    //==============================================================================
    /** Declares a symbol in the current namespace (the root when none exists yet). */
    void addSymbol (const QualifiedId& id, const TypeDesc& type, SymbolType kind);

    SymbolType getSymbolType (const QualifiedId& id) const;

    /** The type of the first entry of the id with one of the kinds; a dynamic type otherwise. */
    TypeDesc getTypeInfo (const QualifiedId& id, std::initializer_list<SymbolType> kinds) const;
    TypeDesc getVariableType (const QualifiedId& id) const;
    TypeDesc getAliasType (const QualifiedId& id) const;

    bool isStaticFunctionClass (const QualifiedId& id) const;

    /** Undefined, or a struct that also names a namespace. */
    bool isPossibleNamespace (const QualifiedId& id) const;

    TypedValue getConstantValue (const QualifiedId& id) const;

    /** Replaces the type of an entry of the expected kind. */
    juce::Result setTypeInfo (const QualifiedId& id, SymbolType expectedKind, const TypeDesc& type);

    /** Stores the value of a constant of the current namespace, converted by
        its numeric value to the constant's type. */
    juce::Result setConstantValue (const QualifiedId& id, const TypedValue& value);

    /** Resolves the id and marks its entry as a function; false when there is none. */
    bool markAsFunction (QualifiedId& id);

    /** Rewrites the id into the full name of the symbol it denotes: the
        current namespace, then the enclosing ones (unless the id names a
        foreign namespace), then the named namespace and its used namespaces.
        Fails with "x is ambiguous" or "x can't be resolved" (unless zero
        matches are allowed, which leaves the id as it is). */
    juce::Result resolve (QualifiedId& id, bool allowZeroMatches = false) const;

    //==============================================================================
    /** The registered complex type of that alias or name, or null. */
    ComplexType::Ptr getComplexType (QualifiedId id) const;

    /** An equal registered type (same alias or same name), or the given one
        after registering its symbols. */
    ComplexType::Ptr addOrFindComplexType (ComplexType::Ptr type);

    /** Registers the type's symbols and adds it, without looking for an equal one. */
    void appendComplexType (ComplexType::Ptr type);

    void addVariadicType (VariadicSubType::Ptr description);
    VariadicSubType::Ptr getVariadicTypeForId (QualifiedId id) const;

    int getNumComplexTypes() const noexcept { return complexTypes.size(); }

private:
    Namespace::Ptr createNamespace (const QualifiedId& id, Namespace* parent);

    /** The namespace that would declare the id (its parent), without copying ids. */
    Namespace* findNamespaceOf (const QualifiedId& id) const;

    juce::ReferenceCountedArray<ComplexType> complexTypes;
    juce::ReferenceCountedArray<VariadicSubType> variadicTypes;
    juce::ReferenceCountedArray<Namespace> existingNamespaces;

    /** The namespaces by the text of their id's last component (null for the root). */
    std::unordered_map<const void*, std::vector<Namespace*>> namespacesByName;

    static const void* nameKey (const juce::Identifier& id) noexcept
    {
        return id.isNull() ? nullptr : id.getCharPointer().getAddress();
    }
    Namespace::WeakPtr currentNamespace;
    Namespace::WeakPtr currentParent;

    JUCE_DECLARE_NON_COPYABLE (NamespaceHandler)
};

} // namespace jit
} // namespace tamo
