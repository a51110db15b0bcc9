plugins {
    id("com.android.application")
}

android {
    namespace = "com.zorvane.map.ntrip.sample"
    compileSdk = 34

    defaultConfig {
        applicationId = "com.zorvane.map.ntrip.sample"
        minSdk = 21
        targetSdk = 34
        versionCode = 1
        versionName = "1.0"
    }

    buildTypes {
        release {
            // R8 applies the AAR's keep rules beside the app's own.
            isMinifyEnabled = true
            proguardFiles(getDefaultProguardFile("proguard-android-optimize.txt"))
        }
    }

    compileOptions {
        sourceCompatibility = JavaVersion.VERSION_1_8
        targetCompatibility = JavaVersion.VERSION_1_8
    }
}

dependencies {
    implementation("com.zorvane.map:zrntrip:2.7.1")
}
