// Stands in for the interface until ui/dist is built; shows that module scripts load from the program's scheme.
document.documentElement.dataset.loaded = "yes";
