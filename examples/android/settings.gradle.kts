// The sample app: a foreground service that runs an NtripClient with the device's positions.
// It takes the library from the local Maven repository that the library's build fills
// (cmake --build --preset default --target zrntrip_aar, after the four Android legs).
pluginManagement {
    repositories {
        google()
        mavenCentral()
        gradlePluginPortal()
    }
}
dependencyResolutionManagement {
    repositoriesMode.set(RepositoriesMode.FAIL_ON_PROJECT_REPOS)
    repositories {
        google()
        mavenCentral()
        maven { url = uri("../../build/default/maven") }
    }
}
rootProject.name = "zrntrip-sample"
include(":app")
