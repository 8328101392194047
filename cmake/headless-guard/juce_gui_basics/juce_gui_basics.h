// Stands first on the include path of the engine's targets (cmake/OrvaBuild.cmake):
// below the interface line nothing includes the framework's screen half.
#error "juce_gui_basics is a module of the screen half: the engine's libraries and their tests do without it"
