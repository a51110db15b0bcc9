package android.view;

import android.content.Context;

public class View {
    public interface OnClickListener {
        void onClick(View v);
    }

    public View(Context context) {
        throw new RuntimeException("Stub!");
    }

    public void setOnClickListener(OnClickListener listener) {
        throw new RuntimeException("Stub!");
    }
}
